// The simulator's transcript of the line: the PC's data in chunks, a password only by its length,
// and the server's words after the PC's chunk before them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/simlog.h"

namespace {

constexpr uint64_t kMs = 1000000;

// The log's lines with the stamp's blanks dropped: "milliseconds text".
std::vector<std::string> Lines(const SimLog& log) {
  std::vector<std::string> lines;
  std::istringstream in(log.Text());
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find_first_not_of(' ')));
  return lines;
}

// Bytes from the PC, one a millisecond from `from` on.
void Pc(Transcript& t, const std::string& bytes, bool secret, uint64_t from) {
  for (size_t i = 0; i < bytes.size(); ++i) t.FromPc(static_cast<uint8_t>(bytes[i]), secret, from + i * kMs);
}

TEST(Transcript, ChunksPasswordsAndTheServersWords) {
  struct Row {
    const char* what;
    std::function<void(Transcript&)> feed;
    std::vector<std::string> lines;
  } rows[] = {
      {"a line ends its chunk, logged at its first byte",
       [](Transcript& t) { Pc(t, "at\r", false, 5 * kMs); },
       {"5.000 data from PC \"at\\r\""}},
      {"a SLIP frame's end ends a chunk too", [](Transcript& t) { Pc(t, "\xC0" "ab\xC0", false, 0); },
       {"0.000 data from PC \"\\xC0\"", "1.000 data from PC \"ab\\xC0\""}},
      {"64 bytes make a chunk", [](Transcript& t) { Pc(t, std::string(65, 'x'), false, 0); t.Flush(70 * kMs); },
       {"0.000 data from PC \"" + std::string(64, 'x') + "\"", "64.000 data from PC \"x\""}},
      {"a password shows only its length, its return ends it",
       [](Transcript& t) { Pc(t, "zarn\r", true, 0); },
       {"0.000 data from PC <password, 4 bytes>"}},
      {"an empty password is still said",
       [](Transcript& t) { Pc(t, "\r", true, 3 * kMs); },
       {"3.000 data from PC <password, 0 bytes>"}},
      {"data, then a password: two chunks",
       [](Transcript& t) { Pc(t, "ab", false, 0); Pc(t, "pw\r", true, 10 * kMs); },
       {"0.000 data from PC \"ab\"", "10.000 data from PC <password, 2 bytes>"}},
      {"the server's words wait for the PC's chunk before them",
       [](Transcript& t) {
         Pc(t, "ab", false, 0);
         t.FromServer("ok", 2 * kMs);
         t.FromServer("!", 3 * kMs);
         t.Flush(9 * kMs);
       },
       {"0.000 data from PC \"ab\"", "2.000 server sends \"ok!\""}},
      {"with no chunk held, the server's words go out at once",
       [](Transcript& t) { t.FromServer("login: ", 7 * kMs); Pc(t, "u\r", false, 8 * kMs); },
       {"7.000 server sends \"login: \"", "8.000 data from PC \"u\\r\""}},
      {"nor do they split a password",
       [](Transcript& t) {
         Pc(t, "se", true, 0);
         t.FromServer("*", 1 * kMs);
         Pc(t, "c\r", true, 2 * kMs);
       },
       {"0.000 data from PC <password, 3 bytes>", "1.000 server sends \"*\""}},
  };
  for (const Row& row : rows) {
    SimLog log;
    Transcript transcript(log);
    row.feed(transcript);
    EXPECT_EQ(Lines(log), row.lines) << row.what;
  }
}

// What the modem logs while a chunk of the PC's is still gathered goes after the chunk, which is
// stamped with its first byte's time: the log stays in time order.
TEST(Transcript, LinesLoggedWhileAChunkIsGatheredFollowItInTimeOrder) {
  struct Row {
    const char* what;
    std::function<void(Transcript&, SimLog&)> feed;
    std::vector<std::string> lines;
  } rows[] = {
      {"the escape, found after the guard time, and the mode change",
       [](Transcript& t, SimLog& log) {
         Pc(t, "+++", false, 100 * kMs);
         log.Line(1102 * kMs, "escape sequence: command mode, call stays up");
         log.Line(1102 * kMs, "mode data -> online command");
         t.Flush(1102 * kMs);
         log.Line(1103 * kMs, "result OK");
       },
       {"100.000 data from PC \"+++\"", "1102.000 escape sequence: command mode, call stays up",
        "1102.000 mode data -> online command", "1103.000 result OK"}},
      {"a control line and the server's words inside a password",
       [](Transcript& t, SimLog& log) {
         Pc(t, "se", true, 0);
         log.Line(1 * kMs, "DTR off");
         t.FromServer("*", 2 * kMs);
         Pc(t, "c\r", true, 3 * kMs);
       },
       {"0.000 data from PC <password, 3 bytes>", "1.000 DTR off", "2.000 server sends \"*\""}},
      {"with no chunk held, lines go out as they come",
       [](Transcript& t, SimLog& log) {
         log.Line(1 * kMs, "DTR on");
         Pc(t, "at\r", false, 2 * kMs);
         log.Line(5 * kMs, "result OK");
       },
       {"1.000 DTR on", "2.000 data from PC \"at\\r\"", "5.000 result OK"}},
  };
  for (const Row& row : rows) {
    SimLog log;
    Transcript transcript(log);
    row.feed(transcript, log);
    EXPECT_EQ(Lines(log), row.lines) << row.what;
  }
}

// A password that never ends holds the log back no further than kMaxHeldLines: a flood of lines
// inside it (a PC toggling its control lines) is written as it comes, in time order.
TEST(Transcript, AFloodInsideAPasswordIsNotHeldWithoutEnd) {
  SimLog log;
  Transcript transcript(log);
  Pc(transcript, "se", true, 0);
  const size_t flood = 10 * SimLog::kMaxHeldLines;
  for (size_t i = 0; i < flood; ++i) log.Line((10 + i) * kMs, i % 2 ? "DTR on" : "DTR off");
  const std::vector<std::string> lines = Lines(log);
  EXPECT_GE(lines.size(), flood - SimLog::kMaxHeldLines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "10.000 DTR off");
  Pc(transcript, "c\r", true, (20 + flood) * kMs);
  EXPECT_EQ(Lines(log).size(), flood + 1);
  EXPECT_EQ(Lines(log).back(), "0.000 data from PC <password, 3 bytes>");
}

}  // namespace

namespace {

// A bounded log takes its burst, then its rate; what it leaves out is counted and said with the
// next entry that fits. A log that shares another's file is held to both bounds, and what it
// could not say before it ended is said by the next entry of any.
TEST(LogBound, LeftOutEntriesAreCountedAndSaid) {
  SimLog log;
  log.Bound(200, 100);   // 200 bytes at once, 100 a second
  const std::string entry(38, 'x');   // 50 bytes with the stamp and the line end
  for (int i = 0; i < 10; ++i) log.Line(0, entry);
  EXPECT_EQ(log.leftOutEntries(), 6u);
  log.Line(2000 * kMs, "later");   // 200 bytes of room again
  std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "2000.000 log: 6 entries (300 bytes) left out, past the log's bound");
  EXPECT_EQ(lines[5], "2000.000 later");

  SimLog program;
  program.Bound(150, 0);
  SimLog line;
  line.Share(program, "conn1");
  line.Bound(1000, 0);
  for (int i = 0; i < 5; ++i) line.Line(0, entry);
  EXPECT_EQ(line.leftOutEntries(), 3u);   // the program's bound, not the line's own, was reached
  line.SayLeftOut(0);                       // no room to say it: the program's count takes it
  program.Bound(1000, 0);
  program.Line(0, "next");
  EXPECT_NE(program.Text().find("log: 3 entries of connections gone since left out"), std::string::npos)
      << program.Text();
}

}  // namespace
