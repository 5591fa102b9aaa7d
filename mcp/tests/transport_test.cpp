/*
 * Exercises reading JSON-RPC requests from a byte stream in line-delimited and Content-Length
 * framing, writing responses in both, and parsing single requests. A Connection stands in for the
 * stream: it hands input out a chunk at a time and appends every diagnostic to one transcript,
 * which `run` extends with each outcome of `read_request` until end of input, an input error or a
 * message marked last. Expected transcripts match line by line, a trailing `*` allowing any tail,
 * and every listed case is read at chunk sizes of 1, 3 and 65536 bytes, so the reader must join
 * partial reads. Further tests pin size limits, response serialisation, id echoing and how invalid
 * ids and client responses are classed.
 */
#include "tw/mcp/transport.h"

#include "tw/mcp/jsonrpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tw::mcp {
namespace {

// An in-memory connection: input handed out `chunk` bytes at a time; every outcome of
// `read_request` and every diagnostic line is appended to one transcript.
struct Connection {
  Connection(std::string input, size_t chunk) : input(std::move(input)), chunk(chunk) {}

  // The three lambdas capture `this`, so the Connection must outlive the Channel it returns and
  // must not be moved while that Channel is used.
  Channel channel() {
    return Channel{InputBuffer([this](char* buffer, size_t capacity) -> Result<size_t> {
                     // Each read yields at most `chunk` bytes and no more than the unread input,
                     // so a read at the end returns 0.
                     const size_t n = std::min({capacity, chunk, input.size() - consumed});
                     std::memcpy(buffer, input.data() + consumed, n);
                     consumed += n;
                     return n;
                   }),
                   [this](std::string_view bytes) -> Result<void> {
                     // Written bytes go to `output`, kept apart from the transcript, so write
                     // tests can compare them exactly.
                     output += bytes;
                     return {};
                   },
                   [this](std::string_view line) {
                     // Each diagnostic becomes its own "stderr: " line, interleaved in order with
                     // the request and reply lines that `run` appends.
                     transcript += "stderr: ";
                     transcript += line;
                     transcript += '\n';
                   }};
  }

  std::string input;
  size_t chunk;
  size_t consumed = 0;
  std::string output;
  std::string transcript;
};

// `-` stands for an id or params the parsed request does not hold; other values are dumped as
// JSON, so a string id keeps its quotes.
std::string describe(const JsonRpcRequest& request) {
  return "request " + request.jsonrpc + " " + request.method +
         " id=" + (request.id ? dump_json(*request.id) : "-") +
         " params=" + (request.params ? dump_json(*request.params) : "-") + "\n";
}

// The answer to a message that is no request: "unreadable" for a Parse error with id null, else
// the answer itself; "no reply" when it gets none.
std::string describe_reply(const std::optional<JsonRpcResponse>& reply) {
  if (!reply) return "no reply\n";
  auto text = serialize_response(*reply);
  // Compared as whole serialised text: a parse error with any other id or message is printed in
  // full as a reply.
  const std::string parse_error =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
  // A reply that fails to serialise prints as `?`.
  if (text && *text == parse_error) return "unreadable\n";
  return "reply " + (text ? *text : "?") + "\n";
}

// Reads until the connection is over; gives the transcript.
std::string run(TransportMode mode, std::string input, size_t chunk) {
  Connection connection(std::move(input), chunk);
  Channel channel = connection.channel();
  // The cap stops a reader that never reports end from looping forever; no case here holds
  // anywhere near 100 messages.
  for (int i = 0; i < 100; ++i) {
    auto message = read_request(channel, mode);
    // An input error ends the run with its message; an empty result without error means the input
    // is over.
    if (!message) return connection.transcript + "io error: " + message.error().message + "\n";
    if (!*message) return connection.transcript + "end\n";
    const std::optional<JsonRpcRequest>& request = (*message)->request;
    connection.transcript += request ? describe(*request) : describe_reply((*message)->reply);
    // A message marked last ends the connection, so reading stops even when input remains, as in
    // the framing faults.
    if ((*message)->last) return connection.transcript + "last\n";
  }
  return connection.transcript + "too many requests\n";
}

// Line by line; an expected line ending in "*" matches any line that starts with the rest.
void expect_transcript(const std::string& actual, const std::string& expected) {
  std::istringstream a(actual), e(expected);
  std::string al, el;
  while (std::getline(e, el)) {
    // Running out of actual lines fails at once; actual lines left over are reported after the
    // loop.
    ASSERT_TRUE(std::getline(a, al)) << "missing: " << el << "\nactual:\n" << actual;
    // A trailing `*` is used where the parser's own wording follows a fixed prefix, as with parse
    // errors.
    if (el.ends_with('*')) {
      EXPECT_TRUE(al.starts_with(el.substr(0, el.size() - 1))) << al << "\nactual:\n" << actual;
    } else {
      EXPECT_EQ(al, el) << "actual:\n" << actual;
    }
  }
  EXPECT_FALSE(std::getline(a, al)) << "extra: " << al << "\nactual:\n" << actual;
}

std::string frame(std::string_view body) {
  // The length is the body's byte count, with CRLF CRLF closing the single header.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The object itself adds one level, so kMaxJsonDepth - 1 empty arrays give a value exactly
// kMaxJsonDepth deep and kMaxJsonDepth arrays go one past the limit.
std::string nested_params(int arrays) {
  return R"({"jsonrpc":"2.0","method":"deep","params":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}";
}

struct Case {
  std::string name;
  TransportMode mode;
  std::string input;
  std::string expected;
};

// kA has a number id and no params and kB a string id and object params, so the two expected lines
// cover both id kinds and both states of params.
const std::string kA = R"({"jsonrpc":"2.0","id":1,"method":"a"})";
const std::string kB = R"({"jsonrpc":"2.0","id":"x","method":"b","params":{"k":1}})";
const std::string kRequestA = "request 2.0 a id=1 params=-\n";
const std::string kRequestB = "request 2.0 b id=\"x\" params={\"k\":1}\n";
// The answer to a message that is valid JSON but no request, whose id cannot be read.
const std::string kInvalidNull =
    R"(reply {"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"
    "\n";

// The answer to a framing fault, which ends the connection.
std::string framing_fault(std::string_view text) {
  // The reason is logged, answered as an Invalid Request with id null carrying the same text as
  // its message, and the message is marked last, so a valid frame after a bad header is never
  // read.
  return "stderr: " + std::string(text) +
         "\nreply {\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"" +
         std::string(text) + "\"}}\nlast\n";
}

std::vector<Case> cases() {
  // Short names keep each case on few lines; L is newline-delimited, F is Content-Length framing.
  const auto L = TransportMode::LineDelimited;
  const auto F = TransportMode::ContentLength;
  // In line mode a parse fault or an invalid request is answered and reading goes on, while a
  // framing fault ends the connection. Invalid UTF-8 in the line stream or a header is an input
  // error that stops the run, but in a framed body it is only a parse fault. NUL offsets count
  // from the line's start: kA is 37 bytes, so a NUL right after it sits at 37, and 28 falls inside
  // the method text. An end inside the header block is a plain end, an end inside a body an input
  // error.
  return {
      {"line: two requests", L, kA + "\n" + kB + "\n", kRequestA + kRequestB + "end\n"},
      {"line: nothing at all", L, "", "end\n"},
      {"line: an empty line is skipped", L, kA + "\n\n" + kB + "\n",
       kRequestA + kRequestB + "end\n"},
      {"line: a whitespace-only line is skipped", L, kA + "\n \t\r\n" + kB + "\n",
       kRequestA + kRequestB + "end\n"},
      {"line: a message that does not parse is answered, the next one read", L,
       "not json\n" + kA + "\n" +
           R"({"jsonrpc":"2.0","id":1e400,"method":"a"})"
           "\n" +
           kB + "\n",
       "stderr: JSON-RPC parse error: *\nunreadable\n" + kRequestA +
           "stderr: JSON-RPC parse error: *\nunreadable\n" + kRequestB + "end\n"},
      {"framed: a body that does not parse is answered, the next one read", F,
       frame("not json") + frame(kA),
       "stderr: JSON-RPC parse error: *\nunreadable\n" + kRequestA + "end\n"},
      {"line: last line without a line feed", L, kA, kRequestA + "end\n"},
      {"line: CRLF and blanks around", L, "  " + kA + " \r\n", kRequestA + "end\n"},
      {"line: two values on one line", L, kA + " " + kB + "\n",
       "stderr: JSON-RPC parse error: *\nunreadable\nend\n"},
      {"line: a batch is refused, the next line read", L, "[" + kA + "," + kB + "]\n" + kA,
       "stderr: JSON-RPC invalid request: batches are not supported\n" + kInvalidNull + kRequestA +
           "end\n"},
      {"line: four-element array", L,
       R"(["2.0",5,"m",{"p":true}])"
       "\n",
       "request 2.0 m id=5 params={\"p\":true}\nend\n"},
      {"line: array with nulls", L, R"(["2.0",null,"m",null])",
       "request 2.0 m id=- params=-\nend\n"},
      {"line: three-element array", L, R"(["2.0",1,"m"])",
       "stderr: JSON-RPC invalid request: invalid length 3, expected an array of 4 "
       "elements\n" +
           kInvalidNull + "end\n"},
      {"line: array whose method is not text", L, R"(["2.0",1,2,3])",
       "stderr: JSON-RPC invalid request: invalid type: number, expected a string for `method`\n"
       R"(reply {"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"
       "\nend\n"},
      {"line: null id and params are absent", L,
       R"({"jsonrpc":"2.0","id":null,"method":"n","params":null})",
       "request 2.0 n id=- params=-\nend\n"},
      {"line: id 0 kept", L, R"({"jsonrpc":"2.0","id":0,"method":"n"})",
       "request 2.0 n id=0 params=-\nend\n"},
      {"line: object id refused", L, R"({"id":{"b":1,"a":[2.5]},"method":"n","jsonrpc":"2.0"})",
       "stderr: JSON-RPC invalid request: invalid type: object, expected a string, a number or "
       "null for `id`\n" +
           kInvalidNull + "end\n"},
      {"line: another version is an invalid request", L,
       R"({"jsonrpc":"1.0","id":"v1","method":"v"})",
       "stderr: JSON-RPC invalid request: unsupported version `1.0`, expected `2.0` for "
       "`jsonrpc`\n"
       R"(reply {"jsonrpc":"2.0","id":"v1","error":{"code":-32600,"message":"Invalid Request"}})"
       "\nend\n"},
      {"line: a response from the client gets no reply", L,
       R"({"jsonrpc":"2.0","id":5,"result":{}})"
       "\n" +
           kA,
       "no reply\n" + kRequestA + "end\n"},
      {"line: unknown members skipped, repeats too", L,
       R"({"x":1,"jsonrpc":"2.0","x":[],"method":"a","y":{"z":1}})",
       "request 2.0 a id=- params=-\nend\n"},
      {"line: repeated method", L, R"({"jsonrpc":"2.0","method":"a","method":"b"})",
       "stderr: JSON-RPC parse error: duplicate field `method`\nunreadable\nend\n"},
      {"line: repeated id, first null", L, R"({"jsonrpc":"2.0","id":null,"id":1,"method":"a"})",
       "stderr: JSON-RPC parse error: duplicate field `id`\nunreadable\nend\n"},
      {"line: inside params the last duplicate wins", L,
       R"({"jsonrpc":"2.0","method":"a","params":{"k":1,"k":2,"arguments":{"q":1,"q":3}}})",
       "request 2.0 a id=- params={\"arguments\":{\"q\":3},\"k\":2}\nend\n"},
      {"line: method not text", L, R"({"jsonrpc":"2.0","method":5})",
       "stderr: JSON-RPC invalid request: invalid type: number, expected a string for `method`\n" +
           kInvalidNull + "end\n"},
      {"line: missing method", L, R"({"jsonrpc":"2.0","id":1})",
       "stderr: JSON-RPC invalid request: missing field `method`\n"
       R"(reply {"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"
       "\nend\n"},
      {"line: missing jsonrpc", L, R"({"method":"a"})",
       "stderr: JSON-RPC invalid request: missing field `jsonrpc`\n" + kInvalidNull + "end\n"},
      {"line: neither object nor array", L, R"("text")",
       "stderr: JSON-RPC invalid request: invalid type: string, expected a request object or "
       "array\n" +
           kInvalidNull + "end\n"},
      {"line: not JSON", L, "hello\n", "stderr: JSON-RPC parse error: *\nunreadable\nend\n"},
      {"line: invalid UTF-8 is an input error", L, kA + "\n{\"method\":\"\xff\"}\n",
       kRequestA + "io error: stream did not contain valid UTF-8\n"},
      {"line: a NUL byte after the value is a parse fault", L,
       kA + std::string(1, '\0') + kB + "\n",
       "stderr: JSON-RPC parse error: NUL byte at offset 37\nunreadable\nend\n"},
      {"line: a NUL byte inside a text is a parse fault", L,
       std::string(R"({"jsonrpc":"2.0","method":"a)") + std::string(1, '\0') + "\"}\n",
       "stderr: JSON-RPC parse error: NUL byte at offset 28\nunreadable\nend\n"},
      {"line: lone surrogates read as U+FFFD, pairs kept", L,
       R"({"jsonrpc":"2.0","method":"s","params":["\ud800","a\udfffb","\ud83d\ude00",)"
       R"("\ud83d\u0041","\\ud800","\uD800"]})"
       "\n" +
           kA + "\n",
       "request 2.0 s id=- params=[\"\xef\xbf\xbd\",\"a\xef\xbf\xbd"
       "b\",\"\xf0\x9f\x98\x80\",\"\xef\xbf\xbd"
       "A\",\"\\\\ud800\",\"\xef\xbf\xbd\"]\n" +
           kRequestA + "end\n"},
      {"line: a lone surrogate in a key", L,
       R"({"jsonrpc":"2.0","method":"k","params":{"\udc00":1}})",
       "request 2.0 k id=- params={\"\xef\xbf\xbd\":1}\nend\n"},
      {"line: nesting at the limit", L, nested_params(kMaxJsonDepth - 1),
       "request 2.0 deep id=- params=*\nend\n"},
      {"line: nesting past the limit", L, nested_params(kMaxJsonDepth),
       "stderr: JSON-RPC parse error: nesting deeper than 256 levels\nunreadable\nend\n"},

      {"framed: one message", F, frame(kA), kRequestA + "end\n"},
      {"framed: two messages back to back", F, frame(kA) + frame(kB),
       kRequestA + kRequestB + "end\n"},
      {"framed: nothing at all", F, "", "end\n"},
      {"framed: other headers ignored", F,
       "Content-Type: application/json\r\nContent-Length: " + std::to_string(kA.size()) +
           "\r\nX-Other: 1\r\n\r\n" + kA,
       kRequestA + "end\n"},
      {"framed: bare line feeds and blanks", F,
       "Content-Length:   " + std::to_string(kA.size()) + "  \n\n" + kA, kRequestA + "end\n"},
      {"framed: the name in any case", F,
       "content-length: " + std::to_string(kA.size()) + "\r\n\r\n" + kA +
           "CONTENT-LENGTH: " + std::to_string(kB.size()) + "\r\n\r\n" + kB,
       kRequestA + kRequestB + "end\n"},
      {"framed: plus sign accepted", F,
       "Content-Length: +" + std::to_string(kA.size()) + "\r\n\r\n" + kA, kRequestA + "end\n"},
      {"framed: negative length", F, "Content-Length: -1\r\n\r\n" + frame(kA),
       framing_fault("Invalid Content-Length: -1")},
      {"framed: trailing letters", F, "content-length: 12abc\r\n\r\n",
       framing_fault("Invalid Content-Length: 12abc")},
      {"framed: sign alone", F, "Content-Length: +\r\n\r\n",
       framing_fault("Invalid Content-Length: +")},
      {"framed: overflow", F, "Content-Length: 18446744073709551616\r\n\r\n",
       framing_fault("Invalid Content-Length: 18446744073709551616")},
      {"framed: an unreadable later length", F, "Content-Length: 5\r\nContent-Length: x\r\n\r\n",
       framing_fault("Invalid Content-Length: x")},
      {"framed: the last length decides", F,
       "Content-Length: 3\r\nContent-Length: " + std::to_string(kA.size()) + "\r\n\r\n" + kA,
       kRequestA + "end\n"},
      {"framed: blank line first", F, "\r\n" + frame(kA),
       framing_fault("Missing Content-Length header")},
      {"framed: empty body", F, "Content-Length: 0\r\n\r\n" + kA,
       "stderr: JSON-RPC parse error: *\nunreadable\nend\n"},
      {"framed: end inside the header block", F, "Content-Length: 5\r\n", "end\n"},
      {"framed: end inside the body", F, "Content-Length: 50\r\n\r\n{",
       "io error: unexpected end of input inside a message body\n"},
      {"framed: invalid UTF-8 in a header", F, "X: \xff\r\n" + frame(kA),
       "io error: stream did not contain valid UTF-8\n"},
      {"framed: invalid UTF-8 in the body is a parse fault", F,
       frame("{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}"),
       "stderr: JSON-RPC parse error: *\nunreadable\nend\n"},
      {"framed: length above the maximum", F, "Content-Length: 16777217\r\n\r\n" + kA,
       framing_fault("Content-Length 16777217 exceeds maximum allowed size 16777216")},
      {"framed: nesting past the limit", F, frame(nested_params(kMaxJsonDepth)),
       "stderr: JSON-RPC parse error: nesting deeper than 256 levels\nunreadable\nend\n"},
  };
}

// One-byte reads split every token, header and multi-byte character; three-byte reads put the
// boundaries at other offsets; 65536 hands most inputs over in a single read.
TEST(Transport, ReadsEveryCaseAtEveryChunkSize) {
  for (const Case& c : cases()) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{1} << 16}) {
      SCOPED_TRACE(c.name + ", chunk " + std::to_string(chunk));
      expect_transcript(run(c.mode, c.input, chunk), c.expected);
    }
  }
}

TEST(Transport, BytesAfterAFramedBodyStayUnread) {
  // Read in one chunk, the trailing bytes land in the channel's buffer with the frame; reading
  // exactly four bytes afterwards must return them, so the framed reader takes only Content-Length
  // bytes of body and discards nothing after it.
  Connection connection(frame(kA) + "rest", 1 << 16);
  Channel channel = connection.channel();
  auto request = read_request(channel, TransportMode::ContentLength);
  ASSERT_TRUE(request && *request);
  auto rest = channel.input.read_exact(4);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, "rest");
}

TEST(Transport, OversizedLengthIsRefusedBeforeTheBody) {
  // With one-byte reads `consumed` counts exactly what the reader pulled: it equals the header
  // block, so no body byte is read once the length is refused, and the reply is marked last.
  Connection connection("Content-Length: 16777217\r\n\r\n" + kA, 1);
  Channel channel = connection.channel();
  auto request = read_request(channel, TransportMode::ContentLength);
  ASSERT_TRUE(request);
  ASSERT_TRUE(*request);
  EXPECT_TRUE((*request)->last);
  EXPECT_EQ(connection.consumed, std::string_view("Content-Length: 16777217\r\n\r\n").size());
}

// A request whose text, with `tail`, is exactly `bytes` long.
std::string padded_request(size_t bytes, std::string_view tail) {
  // The head is 42 bytes, and the head, the filler, the closing quote and brace (2 bytes) and
  // `tail` sum to `bytes`; for example 100 with a one-byte tail gives 55 filler bytes. `bytes`
  // must be at least 44 plus the tail's length, or the subtraction wraps.
  const std::string head = R"({"jsonrpc":"2.0","method":"big","params":")";
  return head + std::string(bytes - head.size() - 2 - tail.size(), 'a') + "\"}" + std::string(tail);
}

TEST(Transport, MessageLimits) {
  const auto L = TransportMode::LineDelimited;
  const auto F = TransportMode::ContentLength;
  const size_t max = kMaxMessageBytes;
  // Unlike `framing_fault`, this answer carries no `last`, so in line mode reading goes on; the
  // byte count it reports is the whole line's length.
  const auto too_large_line = [](size_t bytes) {
    const std::string text =
        "JSON-RPC request too large (" + std::to_string(bytes) + " bytes, max 16777216)";
    return "stderr: " + text +
           "\nreply {\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"" +
           text + "\"}}\n";
  };
  const std::string too_large = too_large_line(max) + "end\n";
  // A line counts its feed and must stay under the maximum, while a framed body may reach it
  // exactly. An overlong line is reported at its full length, 3 * max + 1 with its feed, even when
  // cut inside a character, and the next line is still read. A header line of exactly max bytes
  // with its CRLF is too large and ends the connection.
  const std::vector<Case> limits = {
      {"line one byte under the limit", L, padded_request(max - 1, "\n"),
       "request 2.0 big id=- params=*\nend\n"},
      {"line at the limit", L, padded_request(max, "\n"), too_large},
      {"line past the limit without a feed", L, std::string(max + 10, 'x'),
       too_large_line(max + 10) + "end\n"},
      {"line at the limit cut inside a character", L, std::string(max - 1, 'x') + "\xc3\xa9",
       too_large_line(max + 1) + "end\n"},
      {"the session goes on after a line past the limit", L,
       std::string(3 * max, 'x') + "\n" + kA + "\n" + padded_request(max, "\n") + kB,
       too_large_line(3 * max + 1) + kRequestA + too_large_line(max) + kRequestB + "end\n"},
      {"framed body one byte under the limit", F, frame(padded_request(max - 1, " ")),
       "request 2.0 big id=- params=*\nend\n"},
      {"framed body at the limit", F, frame(padded_request(max, " ")),
       "request 2.0 big id=- params=*\nend\n"},
      {"framed body one byte over the limit", F, frame(padded_request(max + 1, " ")),
       framing_fault("Content-Length 16777217 exceeds maximum allowed size 16777216")},
      {"framed header line at the limit", F,
       "X-Pad: " + std::string(max - 9, 'p') + "\r\n" + frame(kA), too_large_line(max) + "last\n"},
      {"deep nesting in a large request", L,
       R"({"jsonrpc":"2.0","method":"a","params":)" + std::string(10'000'000, '['),
       "stderr: JSON-RPC parse error: nesting deeper than 256 levels\nunreadable\nend\n"},
  };
  for (const Case& c : limits) {
    SCOPED_TRACE(c.name);
    expect_transcript(run(c.mode, c.input, size_t{1} << 16), c.expected);
  }
}

// The envelope always runs jsonrpc, id, then result or error; keys inside result and data come out
// sorted; an absent id is left out while id 0 is kept; invalid UTF-8, a lone \xff or a cut \xc3,
// becomes the U+FFFD bytes.
TEST(JsonRpcResponse, SerialisesTheEnvelopeInFixedOrder) {
  JsonRpcResponse with_data = JsonRpcResponse::failure(Json(2), -1, "m");
  with_data.error->data = Json::object({{"z", 1}, {"a", 2}});
  struct Row {
    JsonRpcResponse response;
    std::string text;
  };
  const Row rows[] = {
      {JsonRpcResponse::success(Json(7), Json::object({{"b", 1}, {"a", "x"}})),
       R"({"jsonrpc":"2.0","id":7,"result":{"a":"x","b":1}})"},
      {JsonRpcResponse::success(Json("s"), Json()), R"({"jsonrpc":"2.0","id":"s","result":null})"},
      {JsonRpcResponse::success(std::nullopt, Json::object()), R"({"jsonrpc":"2.0","result":{}})"},
      {JsonRpcResponse::success(Json(0), Json::array()), R"({"jsonrpc":"2.0","id":0,"result":[]})"},
      {JsonRpcResponse::failure(Json(3), -32601, "Method not found: x"),
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: x"}})"},
      {JsonRpcResponse::failure(std::nullopt, -32601, "Method not found: y"),
       R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: y"}})"},
      {with_data,
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"m","data":{"a":2,"z":1}}})"},
      {JsonRpcResponse::success(Json(1), Json::object({{"text",
                                                        "a\xff"
                                                        "b"}})),
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"text\":\"a\xef\xbf\xbd"
       "b\"}}"},
      {JsonRpcResponse::failure(Json(1), 1, "bad \xc3"),
       "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":1,\"message\":\"bad \xef\xbf\xbd\"}}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto text = serialize_response(row.response);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, row.text);
  }
}

TEST(JsonRpcResponse, EchoesTheRequestIdUnchanged) {
  // Ids a parsed number would not reproduce: integers past 64 bits, exponents, trailing zeros and
  // a fraction beyond double precision. The answer must carry each exactly as written.
  for (std::string_view id :
       {"0", "7", "-3", "1.5", "\"abc\"", "\"\"", "18446744073709551615", "-9223372036854775808",
        "18446744073709551616999", "-18446744073709551616999", "1e2", "1.50", "2E-3",
        "0.1000000000000000000000001"}) {
    SCOPED_TRACE(id);
    // Each id is tried in an object request whose params also hold numbers, an `id` key among
    // them, and in the four-element array form.
    for (const std::string& message :
         {R"({"jsonrpc":"2.0","method":"m","params":{"id":1.5,"x":[2.5]},"id":)" + std::string(id) +
              "}",
          R"(["2.0",)" + std::string(id) + R"(,"m",[0.5]])"}) {
      auto request = parse_request(message);
      ASSERT_TRUE(request) << request.error().message;
      JsonRpcResponse response = JsonRpcResponse::success(request->id, Json());
      // The expected text relies on the raw `id_text` travelling with the parsed id into the
      // response.
      response.id_text = request->id_text;
      auto text = serialize_response(response);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":null})");
    }
  }
}

// JSON-RPC allows a string, a number or null for an id; any other id, and the empty batch, are
// an invalid request, not a parse fault.
TEST(JsonRpcRequest, AnIdOfAnotherKindOrAnEmptyBatchIsAnInvalidRequest) {
  struct Case {
    std::string_view message;
    int64_t code;  // 0: a request
  };
  // An empty batch, with or without blanks, and a batch holding a non-request are invalid
  // requests, while the unclosed `[1` is no JSON at all and so a parse error; a fractional id such
  // as -2.5 is accepted.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", kInvalidRequest},
      {R"(["2.0",false,"ping",null])", kInvalidRequest},
      {"[]", kInvalidRequest},
      {" [ ] ", kInvalidRequest},
      {"[1]", kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":{"a":1}})", kInvalidRequest},
      {"[1", kParseError},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 0},
      {R"({"jsonrpc":"2.0","id":"x","method":"ping"})", 0},
      {R"({"jsonrpc":"2.0","id":-2.5,"method":"ping"})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto request = parse_request(c.message);
    if (c.code == 0) {
      EXPECT_TRUE(request) << request.error().message;
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().code, c.code) << request.error().message;
    }
  }
}

// Valid JSON that is no valid request is an Invalid Request answered with the request's id when
// it has a readable one; a response the client sends is no request either, and gets no answer.
TEST(JsonRpcRequest, InvalidRequestsKeepTheirReadableId) {
  struct Case {
    std::string_view message;
    std::string_view id;  // the id's text in the answer, empty for none
    bool is_response = false;
  };
  // A wrong or wrongly typed jsonrpc, a missing member or a method of another kind keep the id,
  // with 1.50 in its written text; an object id or a batch leave none. Messages carrying result or
  // error count as responses even without jsonrpc, but not one whose id is null.
  const Case cases[] = {
      {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", "7"},
      {R"({"jsonrpc":2,"id":"a","method":"ping"})", R"("a")"},
      {R"({"id":1.50,"method":"ping"})", "1.50"},
      {R"({"jsonrpc":"2.0","id":3})", "3"},
      {R"({"jsonrpc":"2.0","id":4,"method":["ping"]})", "4"},
      {R"(["1.0",5,"ping",null])", "5"},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", ""},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", "5", true},
      {R"({"jsonrpc":"2.0","id":"r","error":{"code":1,"message":"m"}})", R"("r")", true},
      {R"({"id":6,"result":null})", "6", true},
      {R"({"jsonrpc":"2.0","id":null,"result":{}})", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto request = parse_request(c.message);
    ASSERT_FALSE(request);
    const RequestFault& fault = request.error();
    EXPECT_EQ(fault.code, kInvalidRequest) << fault.message;
    EXPECT_EQ(fault.is_response, c.is_response);
    // The written `id_text` wins over the dumped `id`; neither gives the empty text that marks no
    // id.
    const std::string id =
        fault.id_text ? *fault.id_text : (fault.id ? dump_json(*fault.id) : std::string());
    EXPECT_EQ(id, c.id);
  }
}

TEST(Transport, WritesOneMessageInEitherFraming) {
  // The result is a two-byte UTF-8 sequence, so the frame length must be the body's byte count,
  // not its character count.
  const JsonRpcResponse response = JsonRpcResponse::success(Json(1), Json("\xc3\xa9"));
  const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"\xc3\xa9\"}";
  for (TransportMode mode : {TransportMode::LineDelimited, TransportMode::ContentLength}) {
    Connection connection("", 1);
    Channel channel = connection.channel();
    // Written twice so that each call must emit one whole message, with nothing extra before or
    // between them.
    ASSERT_TRUE(write_response(channel, response, mode));
    ASSERT_TRUE(write_response(channel, response, mode));
    const std::string one =
        mode == TransportMode::LineDelimited
            ? body + "\n"
            : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(connection.output, one + one);
  }
}

TEST(Transport, WriteFailureIsReturned) {
  Connection connection("", 1);
  Channel channel = connection.channel();
  // The output is replaced after `channel()` so every write meets EPIPE; the error returned must
  // keep that OS error code.
  channel.output = [](std::string_view) -> Result<void> { return fail(Error::io(EPIPE)); };
  auto written = write_response(channel, JsonRpcResponse::success(Json(1), Json()),
                                TransportMode::ContentLength);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().os_error, EPIPE);
}

TEST(TransportMode, NamesAndConfiguredValue) {
  EXPECT_EQ(to_string(TransportMode::LineDelimited), "LineDelimited");
  EXPECT_EQ(to_string(TransportMode::ContentLength), "ContentLength");
  // Only the exact lower-case text selects Content-Length framing; other casing, a trailing blank,
  // the empty text or any other word falls back to line-delimited.
  EXPECT_EQ(transport_mode_for("content-length"), TransportMode::ContentLength);
  for (std::string_view other : {"line", "Content-Length", "", "content-length "}) {
    EXPECT_EQ(transport_mode_for(other), TransportMode::LineDelimited) << other;
  }
}

}  // namespace
}  // namespace tw::mcp
