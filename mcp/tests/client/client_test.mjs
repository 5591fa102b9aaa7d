// The official MCP client against `tarn-wick-mcp serve` on a small fixture repository: connect,
// list the tools, call status, an unknown tool, smart_read and `context` for a task, an error
// report and a review request, ping, and check that the client saw no protocol error. Exits 0 when
// every check passes.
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

fs.mkdirSync(path.join(repo, "src", "db"));
fs.writeFileSync(
  path.join(repo, "src", "db", "users.ts"),
  "export function loadUser(id: string): string {\n  if (id === \"\") {\n" +
    "    throw new Error(\"empty id\");\n  }\n  return id;\n}\n",
);
fs.writeFileSync(
  path.join(repo, "src", "routes.ts"),
  'import { loadUser } from "./db/users";\n\nexport function handler(id: string): string {\n' +
    "  return loadUser(id);\n}\n",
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
  assert.match(textOf(status), /^## Index Status\n\n- \*\*Files\*\*: 3\n/);

  const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(unknown.isError, true);
  assert.equal(textOf(unknown), "Unknown tool: no_such_tool");

  const read = await client.callTool({
    name: "smart_read",
    arguments: { file: "src/app.py", query: "greet" },
  });
  assert.notEqual(read.isError, true);
  assert.match(textOf(read), /### Matched Symbols \(1 found\)/);

  const context = async (args) => {
    const result = await client.callTool({ name: "context", arguments: args });
    assert.notEqual(result.isError, true);
    return textOf(result);
  };
  const task = await context({ task: "add caching to loadUser" });
  assert.match(task, /^CTX \d+\/16000 tokens, intent: modify\n/);
  assert.match(task, /\[T\] src\/db\/users\.ts \(~\d+tok, full, keys: loadUser\)/);

  const debug = await context({
    task: "Error: empty id\n    at loadUser (src/db/users.ts:3:11)\n    at handler (src/routes.ts:4:10)",
  });
  assert.match(debug, /^CTX \d+\/12000 tokens, intent: debug\n/);
  assert.match(debug, /\[T\] src\/db\/users\.ts /);
  assert.match(debug, /\[T\] src\/routes\.ts /);
  assert.match(debug, /- \*\*\(src\/db\/users\.ts:3\)\*\* -> `users::loadUser` \(function, L1-L6\)/);
  assert.match(debug, /- \*\*\(src\/routes\.ts:4\)\*\* -> `routes::handler` \(function, L3-L5\)/);

  const review = await context({ task: "review my change", files: ["src/routes.ts"] });
  assert.match(review, /^CTX \d+\/12000 tokens, intent: review\n/);
  assert.match(review, /\[T\] src\/routes\.ts \(~\d+tok, full, keys: handler\)/);
  assert.match(review, /navigate action="smells"/);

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
