// The terminal server's hand-over to the network behind it, with a stand-in network: when it
// starts and ends, what it gets from the PC, and how its packets reach the PC.
#include <gtest/gtest.h>

#include "sim/slipstrings.h"
#include "tests/sim/dialogue.h"

namespace {

struct FakeNet : IpSide {
  std::string PcAddress() const override { return "10.0.2.15"; }
  void Begin(uint64_t) override { events += "begin;"; }
  void FromPC(const std::string& frame, bool damaged, uint64_t) override {
    events += (damaged ? "damaged " : "frame ") + frame + ";";
  }
  std::string TakeOutput(uint64_t, uint64_t, size_t) override {
    std::string out;
    out.swap(output);
    return out;
  }
  void End(uint64_t, const std::string& why) override { events += "end " + why + ";"; }
  std::string events, output;
};

TEST(IpSideHook, StartsAfterTheLoginCarriesFramesAndEndsWithTheCall) {
  Dialogue d;
  FakeNet net;
  d.modem->AttachIp(&net);
  d.Connect();
  d.Type("\rdemo\rzarn\r");
  EXPECT_EQ(net.events, "end a new call;");   // the call's start ends anything left
  d.Type("slip\r");
  EXPECT_NE(d.Take().find("Your address is 10.0.2.15\r\n"), std::string::npos);
  d.Type("\xC0" "ab\xC0" "c\xDB\x01\xC0");
  EXPECT_EQ(net.events, "end a new call;begin;frame ab;damaged c\x01;");
  net.output = SlipEncode("reply");
  d.Wait(1);
  EXPECT_EQ(d.Take(), SlipEncode("reply"));
  // The PC's traffic is the user's own: the log never shows what it holds.
  d.Type("\xC0" "PASS hunter2\xC0");
  net.output = SlipEncode("mail for you");
  d.Wait(200);
  EXPECT_EQ(d.Take(), SlipEncode("mail for you"));
  for (const char* part : {"hunter2", "68 75 6E 74", "mail for", "reply"})
    EXPECT_EQ(d.log.Text().find(part), std::string::npos) << part << "\n" << d.log.Text();

  // In command mode the packets wait, a modem buffer's worth at most.
  d.Wait(1100);
  d.Type("+++", 100);
  d.Wait(1100);
  d.Take();
  net.output = std::string(100000, 'x');
  d.Wait(1);
  EXPECT_EQ(d.Take(), "");
  d.Type("ato\r");
  d.Wait(1);
  std::string held = d.Take();
  EXPECT_EQ(held.rfind("ato\r\r\nCONNECT 2400\r\nxxx", 0), 0u);
  long xs = std::count(held.begin(), held.end(), 'x');
  EXPECT_LE(xs, static_cast<long>(Outbox::kMaxQueued));
  EXPECT_GT(xs, static_cast<long>(Outbox::kMaxQueued) - 64);

  net.events.clear();
  d.Dtr(false);
  d.Wait(100);
  EXPECT_EQ(net.events, "end the call dropped;");
}

// A server loop on a paced line as the standalone program runs it: poll for WaitMs, then hand
// the line what is due within a slice. It wakes once a slice, not once a byte nor in a spin,
// and the line keeps its pace.
TEST(IpSideHook, APacedLineWakesItsLoopOnceASlice) {
  Scenario s;
  s.trickleUs = 260;   // 38400 bit/s
  Dialogue d(s);
  FakeNet net;
  d.modem->AttachIp(&net);
  d.Connect();
  d.LogIn();
  d.Wait(200);
  d.Take();
  net.output = std::string(4000, 'x');
  const uint64_t start = d.now;
  uint64_t now = start;
  size_t got = 0;
  int wakes = 0;
  while (got < 4000 && wakes < 100000) {
    now += static_cast<uint64_t>(d.modem->WaitMs(now, 5)) * kMsNs;
    d.modem->Advance(now);
    got += d.modem->TakeDue(now).size();
    ++wakes;
  }
  EXPECT_EQ(got, 4000u);
  EXPECT_LE(wakes, 1040 / 4 + 20);   // 4000 bytes are 1.04 s of the line
  EXPECT_GE(now - start, 1030 * kMsNs);
}

// A call that starts in SLIP had no login: its frames go nowhere, the network hears nothing.
TEST(IpSideHook, NoLoginNoNetwork) {
  Scenario s;
  s.start = Scenario::Start::kData;
  Dialogue d(s);
  FakeNet net;
  d.modem->AttachIp(&net);
  d.Type("\xC0" "ab\xC0");
  net.output = "never";
  d.Wait(1);
  EXPECT_EQ(net.events, "");
  EXPECT_EQ(d.Take(), "");
}

}  // namespace
