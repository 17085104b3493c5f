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
  std::string TakeOutput() override {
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
