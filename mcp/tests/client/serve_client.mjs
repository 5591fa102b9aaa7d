// The official MCP client on a `tarn-wick-mcp serve` process over standard input and output, with
// the protocol errors the client reported and the server's log, kept for a failure's message.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";

// Not yet connected: `await served.client.connect(served.transport)`.
export function serveClient(executable, repo, name) {
  const transport = new StdioClientTransport({
    command: executable,
    args: ["serve", "--repo", repo],
    env: { ...process.env, NO_COLOR: "1" },
    stderr: "pipe",
  });
  const served = {
    client: new Client({ name, version: "1.0.0" }),
    transport,
    protocolErrors: [],
    serverLog: "",
  };
  transport.stderr?.on("data", (chunk) => (served.serverLog += chunk));
  served.client.onerror = (error) => served.protocolErrors.push(String(error));
  return served;
}

// The one text of a tool result.
export const textOf = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};
