// The official MCP client against `tarn-wick-mcp serve` on a small fixture repository: connect,
// list the tools, call status, an unknown tool and smart_read, ping, and check that
// the client saw no protocol error. Exits 0 when every check passes.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serveClient, textOf } from "./serve_client.mjs";

const executable = process.argv[2];
const repo = fs.mkdtempSync(path.join(os.tmpdir(), "tw-client-"));
fs.mkdirSync(path.join(repo, "src"));
fs.writeFileSync(
  path.join(repo, "src", "app.py"),
  "def hello(name):\n    return greet(name)\n\n\ndef greet(name):\n    return 'hi ' + name\n",
);

const served = serveClient(executable, repo, "tarn-wick-client-test");
const { client, transport, protocolErrors } = served;

try {
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: "tarn-wick", version: "0.1.0" });

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((tool) => tool.name),
    ["context", "search", "navigate", "remember", "status", "find_duplicates", "improve_rules"],
  );

  const status = await client.callTool({ name: "status", arguments: {} });
  assert.notEqual(status.isError, true);
  assert.match(textOf(status), /^## Index Status\n\n- \*\*Files\*\*: 1\n/);

  const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(unknown.isError, true);
  assert.equal(textOf(unknown), "Unknown tool: no_such_tool");

  const read = await client.callTool({
    name: "smart_read",
    arguments: { file: "src/app.py", query: "greet" },
  });
  assert.notEqual(read.isError, true);
  assert.match(textOf(read), /### Matched Symbols \(1 found\)/);

  assert.deepEqual(await client.ping(), {});
  // The same requests again after the notifications: the connection is still in step.
  assert.equal((await client.listTools()).tools.length, 7);
  await client.close();
  assert.deepEqual(protocolErrors, []);
  console.log("MCP client test passed");
} catch (error) {
  console.error(error);
  console.error("protocol errors:", protocolErrors);
  console.error("server log:\n" + served.serverLog);
  process.exitCode = 1;
  await client.close().catch(() => {});
} finally {
  fs.rmSync(repo, { recursive: true, force: true });
}
