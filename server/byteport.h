// Byte ports under the station link: a serial line (termios, with modem lines, break and any baud rate)
// and a TCP stream. Every wait is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct termios2; // the kernel's line settings, which only the serial port's file includes

namespace server {

class BytePort {
public:
  virtual ~BytePort() = default;
  // Writes all bytes; false on failure or when the peer took nothing for the port's write time-out.
  virtual bool Write(const uint8_t *data, size_t length) = 0;
  // One byte (0..255), or -1 after `timeoutMs` without one or on failure.
  virtual int ReadByte(int timeoutMs) = 0;
  // Discards what has arrived and not been read.
  virtual void DiscardInput() = 0;
  // Waits until written bytes have left.
  virtual void DrainOutput() = 0;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;

  bool WriteByte(uint8_t b) { return Write(&b, 1); }
  // Why the last Open failed (an errno value), 0 after one that succeeded.
  int OpenError() const { return openError_; }

protected:
  int openError_ = 0;
};

// A serial line. On a pseudo-terminal the modem-line calls fail with ENOTTY; they then report
// `false` from the Set calls and "present" from the DSR check.
class SerialPort : public BytePort {
public:
  SerialPort();
  ~SerialPort() override;
  // Opens the device for reading and writing, exclusive, raw 8N1 at 9600 baud. False when it cannot be
  // opened or is no terminal. Close puts its settings and its DTR and RTS lines back as Open found them.
  bool Open(const std::string &path);
  bool Write(const uint8_t *data, size_t length) override;
  int ReadByte(int timeoutMs) override;
  void DiscardInput() override;
  void DrainOutput() override;
  bool IsOpen() const override { return fd_ >= 0; }
  void Close() override;

  // Sets the line speed in bits per second (any rate, also those without a B constant).
  bool SetSpeed(uint32_t rate);
  // Current speed; 0 when unknown.
  uint32_t GetSpeed() const;
  // Sets or clears DTR / RTS; false when the line has no modem control.
  bool SetDtr(bool on);
  bool SetRts(bool on);
  // RTS/CTS handshake on or off.
  bool SetHandshake(bool on);
  // True when DSR is up (also when the line has no modem lines at all).
  bool DsrPresent() const;
  // Holds the line in break for `ms` milliseconds.
  void SendBreak(int ms);
  // Lets pending output leave, then discards the input.
  void DiscardAll();
  void SetWriteTimeout(int ms) { writeTimeoutMs_ = ms; }
  int Fd() const { return fd_; }

private:
  int fd_ = -1;
  int writeTimeoutMs_ = 30000;
  uint8_t buffer_[4096];
  size_t position_ = 0, filled_ = 0; // bytes received and not yet taken
  // The device's settings and modem lines as Open found them.
  std::unique_ptr<termios2> saved_;
  int savedModemLines_ = 0;
  bool haveModemLines_ = false;
};

// Splits "host[:port]" into its host and port (`defaultPort` when no port is given); false when the text
// after the colon is no number from 1 to 65535.
bool SplitTcpAddress(const std::string &text, uint16_t defaultPort, std::string *host, uint16_t *port);

class TcpPort : public BytePort {
public:
  ~TcpPort() override;
  // Connects to "host[:port]" (dotted address or a name); `defaultPort` when no port is given.
  bool Open(const std::string &text, uint16_t defaultPort, int timeoutMs);
  bool Write(const uint8_t *data, size_t length) override;
  int ReadByte(int timeoutMs) override;
  void DiscardInput() override;
  void DrainOutput() override {}
  bool IsOpen() const override { return fd_ >= 0; }
  void Close() override;
  void SetWriteTimeout(int ms) { writeTimeoutMs_ = ms; }
  // The peer ended the connection (or it broke): nothing more comes on it. Also a close not yet read is seen.
  bool PeerClosed();

private:
  int fd_ = -1;
  bool peerClosed_ = false;
  int writeTimeoutMs_ = 30000;
  uint8_t buffer_[4096];
  size_t position_ = 0, filled_ = 0; // bytes received and not yet taken
};

} // namespace server
