// The outside websocket client of the engine tests (Debian's node-ws).
//
//   TAVREL_WS_TOKEN=TOKEN node ws_client.js URL [ORIGIN]
//
// The token (the engine's, from its token file) goes in the handshake's
// Authorization header; none when the variable is empty.
// Commands on standard input, one a line: "text <payload>", "bin <hex>",
// "close". Reports on standard output, one a line: "open", "bin <hex>",
// "text <payload>", "refused <http status>", "close <code>", "error <text>".
'use strict';
const WebSocket = require('ws');
const readline = require('readline');

const url = process.argv[2];
const origin = process.argv[3];
const token = process.env.TAVREL_WS_TOKEN;
const options = {};
if (origin) options.origin = origin;
if (token) options.headers = { Authorization: 'Bearer ' + token };
const ws = new WebSocket(url, options);
const out = (line) => process.stdout.write(line + '\n');

ws.on('open', () => out('open'));
ws.on('message', (data, isBinary) => {
  if (isBinary) out('bin ' + Buffer.from(data).toString('hex'));
  else out('text ' + data.toString());
});
ws.on('unexpected-response', (req, res) => {
  out('refused ' + res.statusCode);
  process.exit(0);
});
ws.on('close', (code) => {
  out('close ' + code);
  process.exit(0);
});
ws.on('error', (e) => out('error ' + e.message));

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const sp = line.indexOf(' ');
  const cmd = sp < 0 ? line : line.slice(0, sp);
  const arg = sp < 0 ? '' : line.slice(sp + 1);
  if (cmd === 'text') ws.send(arg);
  else if (cmd === 'bin') ws.send(Buffer.from(arg, 'hex'), { binary: true });
  else if (cmd === 'close') ws.close();
});
// The test ends by closing our standard input or killing us.
process.stdin.on('end', () => process.exit(0));
