#include "tests/fuzz/fuzzpeer.h"

#include "serial/cominternal.h"
#include "serial/comport.h"
#include "machine/chips.h"

const char kSecretPassword[] = "\xE0\xE2\xE3\xE4\xE5\xE7\xE8\xE9";

bool IsSecretByte(uint8_t b) { return b >= kSecretFirst && b <= kSecretLast; }

namespace {
uint8_t Public(uint8_t b) { return IsSecretByte(b) ? static_cast<uint8_t>(b ^ 0x10) : b; }

const char* const kCanned[16] = {
    "OK\r\n",          "\r\nOK\r\n",        "CONNECT 2400\r",    "CONNECT 9600/ARQ\r",
    "NO CARRIER\r\n",  "\r\nUsuario: ",     "\r\nlogin: ",       "\r\nPalabra de paso: ",
    "\r\nTipo de terminal (vt100, slip)? ... ", "Your address is 10.0.0.2\r\n", "at\r",
    "CONNECT\r",       "CONNECT 1200\r",    "CONNECT 38400\r",   "\r\nLogin incorrecto\r\n",
    "+++"};
}  // namespace

FuzzPeer::FuzzPeer(int port, const std::string& script, uint64_t silenceBudgetNs)
    : port_(port), script_(script), silenceLeft_(silenceBudgetNs) {}

bool FuzzPeer::Drained() const {
  const int i = port_ - 1;
  return ComRxIn[i] == ComRxOut[i] && (HostUart(port_).lsr & UART_LSR_DR) == 0;
}

void FuzzPeer::FromPC(uint8_t byte, uint64_t) {
  sent_ += static_cast<char>(byte);
  if (byte == '\r') ++returnsSeen_;
  if (onEvent) onEvent();
}

void FuzzPeer::ControlLines(bool dtr, bool, bool, uint64_t) { dtr_ = dtr; }

uint8_t FuzzPeer::ModemStatus(uint64_t) { return msr_; }

void FuzzPeer::Run(uint64_t now) {
  while (outgoing_.empty()) {
    if (now < silentUntil_) return;
    if (waitingForReturn_) {
      if (returnsSeen_ < returnsWanted_ && now < waitUntil_) return;
      waitingForReturn_ = false;
      const uint64_t waited = now - waitStart_;
      silenceLeft_ -= waited < silenceLeft_ ? waited : silenceLeft_;
    }
    if (at_ >= script_.size()) {
      if (!ended_ && Drained()) {
        ended_ = true;
        HostQueueKey(27, now);
        ++keys_;
      }
      return;
    }
    const uint8_t op = Next();
    if (op < 0x30) {
      outgoing_ = std::string();
      for (int i = 0; i <= op && at_ < script_.size(); ++i) outgoing_ += static_cast<char>(Public(Next()));
      outgoingErrors_ = 0;
    } else if (op < 0x40) {
      outgoing_ = kCanned[op - 0x30];
      outgoingErrors_ = 0;
    } else if (op < 0x80) {
      uint64_t silence = static_cast<uint64_t>(op - 0x3F) * (TimeoutNs() / 4);
      if (silence > silenceLeft_) silence = silenceLeft_;
      silenceLeft_ -= silence;
      silentUntil_ = now + silence;
    } else if (op < 0xA0) {
      waitingForReturn_ = true;
      returnsWanted_ = returnsSeen_ + 1;
      waitStart_ = now;
      waitUntil_ = now + (TimeoutNs() < silenceLeft_ ? TimeoutNs() : silenceLeft_);
    } else if (op < 0xB0) {
      outgoing_ = std::string(1, static_cast<char>(Public(Next())));
      outgoingErrors_ = static_cast<uint8_t>((op & 0x07) << 2);  // parity, framing, break
    } else if (op < 0xC0) {
      msr_ = static_cast<uint8_t>((op & 0x0F) << 4);
    } else {
      HostQueueKey(Public(Next()), now);
      ++keys_;
    }
  }
}

// When Run would next do something: not during a silence or a wait for a carriage return, nor
// once the script has ended and its key is pressed. Until then the key waits for the program to
// take the bytes, which it does without a word to the line: no promise.
uint64_t FuzzPeer::QuietUntil(uint64_t now) {
  if (!outgoing_.empty()) return now;
  if (now < silentUntil_) return silentUntil_;
  if (waitingForReturn_ && returnsSeen_ < returnsWanted_ && now < waitUntil_) return waitUntil_;
  if (at_ >= script_.size()) return ended_ ? UINT64_MAX : now;
  return now;
}

bool FuzzPeer::ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) {
  Run(now);
  if (outgoing_.empty()) return false;
  *byte = static_cast<uint8_t>(outgoing_[0]);
  *lineErrors = outgoingErrors_;
  outgoing_.erase(0, 1);
  given_ += static_cast<char>(*byte);
  if (onEvent) onEvent();
  return true;
}
