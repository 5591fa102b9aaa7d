// The official MCP client across two runs of `tarn-wick-mcp serve` on one repository: what the
// first run saves through `remember` is recalled by the second, while the second run's session
// listing starts empty. Exits 0 when every check passes.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serveClient, textOf } from "./serve_client.mjs";

const executable = process.argv[2];
const repo = fs.mkdtempSync(path.join(os.tmpdir(), "tw-client-memory-"));
fs.mkdirSync(path.join(repo, "src"));
fs.writeFileSync(
  path.join(repo, "src", "app.py"),
  "def hello(name):\n    return greet(name)\n\n\ndef greet(name):\n    return 'hi ' + name\n",
);
fs.writeFileSync(path.join(repo, ".tarn-wick.toml"), "watch = false\n");

// One server run: connects, hands the client to `work`, closes, and fails on any protocol error.
async function serverRun(work) {
  const served = serveClient(executable, repo, "tarn-wick-memory-test");
  const { client } = served;
  try {
    await client.connect(served.transport);
    await work(client);
    await client.close();
    assert.deepEqual(served.protocolErrors, []);
  } catch (error) {
    console.error("server log:\n" + served.serverLog);
    await client.close().catch(() => {});
    throw error;
  }
}

try {
  await serverRun(async (client) => {
    const saved = await client.callTool({
      name: "remember",
      arguments: {
        action: "save",
        content: "TypeError: name is undefined when greet runs without AND guard",
        symbols: ["app::greet", "app::hello"],
      },
    });
    assert.notEqual(saved.isError, true);
    assert.equal(textOf(saved), "Observation saved (id: 1, type: insight, linked: 2 symbols)");
  });

  await serverRun(async (client) => {
    // The agent's error text, colon and upper-case operator words included, finds the note.
    const recalled = await client.callTool({
      name: "remember",
      arguments: { action: "search", content: "TypeError: name is undefined AND" },
    });
    assert.notEqual(recalled.isError, true);
    assert.match(
      textOf(recalled),
      /^## Memory Search \(1 results\)\n\n- \*\*\[insight\]\*\* TypeError: name is undefined when greet runs without AND guard\n  _\d{4}-\d\d-\d\d \d\d:\d\d:\d\d_ \| Symbols: app::greet, app::hello\n$/,
    );
    const session = await client.callTool({ name: "get_session_context", arguments: {} });
    assert.equal(textOf(session), "No observations in current session.");
    const unknown = await client.callTool({ name: "remember", arguments: { action: "forget" } });
    assert.equal(unknown.isError, true);
    assert.equal(textOf(unknown), "Unknown remember action: forget. Use: save, search, history");
  });
  console.log("MCP memory test passed");
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  fs.rmSync(repo, { recursive: true, force: true });
}
