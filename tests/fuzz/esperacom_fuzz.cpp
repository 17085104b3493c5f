// esperacom with arbitrary received bytes at arbitrary times, match texts of every length the
// programs use, keys pressed at any point, on a port and speed chosen by the fuzzer; the outcome
// is compared with a model of the wait that is told only which bytes the call took.
#include <string>

#include "modem/comandos.h"
#include "modem/globales.h"
#include "modem/pantalla.h"
#include "machine/chips.h"
#include "serial/cominternal.h"
#include "tests/fuzz/fuzzpeer.h"
#include "tests/fuzz/harness.h"
#include "tests/fuzz/screen_checks.h"

namespace {
struct Call {
  uint8_t port;
  BaudCode code;
  int16_t esperas;
  std::string texts[3];
  FuzzPeer* peer;
  // What the call did.
  int16_t result;
  size_t givenAtStart, givenAtReturn, waitingAtStart, leftover;
  int keysAtStart, keysAtReturn;
  bool overrun;
  uint64_t startNs, endNs;
  std::string respuesta;
} call;

TextRef Ref(const std::string& s) { return TextRef{s.data(), static_cast<uint8_t>(s.size())}; }

// Bytes received and not yet taken: in the ring, and in the UART.
size_t Waiting() {
  const uint8_t i = call.port - 1;
  return static_cast<size_t>((ComRxIn[i] - ComRxOut[i] + kRxRingSize) % kRxRingSize) +
         ((HostUart(call.port).lsr & UART_LSR_DR) ? 1 : 0);
}

uint8_t Entry() {
  InitComUnit();
  preparapantalla();
  puerta = call.port;
  SetupCOMPort(call.port, call.code, 8, 0, 1);
  InstallInt(call.port);
  esperas = call.esperas;
  call.givenAtStart = call.peer->delivered();
  call.waitingAtStart = Waiting();
  call.keysAtStart = call.peer->keysPressed();
  call.startNs = HostNow();
  call.result = esperacom(Ref(call.texts[0]), Ref(call.texts[1]), Ref(call.texts[2]));
  call.endNs = HostNow();
  call.givenAtReturn = call.peer->delivered();
  call.keysAtReturn = call.peer->keysPressed();
  call.leftover = Waiting();
  call.overrun = (HostUart(call.port).lsr & UART_LSR_OE) != 0;
  call.respuesta.assign(respuesta.chars, respuesta.length);
  RemoveInt(call.port);
  return 0;
}

// The wait's matching rule on the bytes taken: the index of the byte that completes a text and
// the text's number (the highest of those completing on it), or -1.
std::pair<long, int> Model(const std::string texts[3], const std::string& bytes) {
  size_t position[3] = {1, 1, 1};
  for (size_t k = 0; k < bytes.size(); ++k) {
    int completed = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string t = texts[i].substr(0, 80);
      if (t.empty()) continue;
      if (t[position[i] - 1] != bytes[k]) {
        position[i] = 1;
      } else if (position[i] == t.size()) {
        completed = i + 1;
      } else {
        ++position[i];
      }
    }
    if (completed != 0) return {static_cast<long>(k), completed};
  }
  return {-1, 0};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnterFolder();
  FuzzBytes in(data, size);
  const uint8_t setup = in.Byte();
  call.port = static_cast<uint8_t>(1 + (setup & 3));
  call.code = static_cast<BaudCode>(4 + (setup >> 2) % 6);
  call.esperas = static_cast<int16_t>(in.Byte() % 4);
  for (std::string& t : call.texts) t = in.Take(in.Byte() % 96);
  const std::string script = in.Take(size);

  HostReset(FuzzMachine());
  FuzzPeer peer(call.port, script, 4 * TimeoutNs());
  call.peer = &peer;
  HostAttachPeer(call.port, &peer);
  const MachineBefore before = SnapshotMachine();
  const int code = HostRun(Entry);
  HostAttachPeer(call.port, nullptr);

  FUZZ_CHECK(code == 0, "exit code " + std::to_string(code));
  CheckMachineAfter(before);
  FUZZ_CHECK(!call.overrun, "a received byte was overwritten before the driver took it");
  // The bytes the call took: from those waiting when it began to those left when it returned.
  const size_t first = call.givenAtStart - call.waitingAtStart;
  FUZZ_CHECK(call.givenAtReturn >= first + call.leftover, "more bytes waiting than arrived");
  const std::string taken = peer.given().substr(first, call.givenAtReturn - call.leftover - first);
  FUZZ_CHECK(call.respuesta == taken.substr(0, 80), "respuesta is not the first 80 bytes taken");

  const std::pair<long, int> model = Model(call.texts, taken);
  const bool keyPending = call.keysAtReturn > 0;
  const long last = static_cast<long>(taken.size()) - 1;
  FUZZ_CHECK(model.first == -1 || model.first == last, "the wait read on after a text was complete");
  const bool matched = model.first == last;
  const bool tiempo = HostConsoleLog().find("***¡Tiempo!") != std::string::npos;
  if (call.result != 0) {
    FUZZ_CHECK(matched && call.result == model.second && !keyPending,
               "result " + std::to_string(call.result) + ", expected " + std::to_string(matched ? model.second : 0));
    FUZZ_CHECK(!tiempo, "time-out message with a match");
  } else if (!keyPending) {
    // No key: the budget ran out, on the last byte read if that one completed a text.
    FUZZ_CHECK(tiempo, matched ? "a complete text not reported" : "the wait ended without a match, a key or its time-out message");
  }
  if (call.keysAtStart > 0 && call.esperas > 0)
    FUZZ_CHECK(taken.empty(), "a key was pending, yet bytes were read");

  // Every failed read is a time-out, and the polls of the reads that got a byte count as well, so
  // the wait lasts at least its budget when it runs out, and at most its budget and one more.
  const uint64_t elapsed = call.endNs - call.startNs, t = TimeoutNs();
  const uint64_t budget = static_cast<uint64_t>(call.esperas);
  if (tiempo) FUZZ_CHECK(elapsed >= budget * t, "the wait gave up before its budget");
  const uint64_t most = (budget + 1) * t + (budget + taken.size() + call.leftover + 4) * 64 * HostStepNs();
  FUZZ_CHECK(elapsed <= most, "the wait lasted past its budget: " + std::to_string(elapsed) + " ns");
  const std::string layout = LayoutFault(false);
  FUZZ_CHECK(layout.empty(), layout);
  return 0;
}
