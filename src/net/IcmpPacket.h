#pragma once
// Echo requests and received ICMP datagrams as plain bytes, so they can be checked without a socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icmp {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::uint8_t kNoResponse = 255;

// Size of the request, header included, for a data size: at least 32 data bytes.
int PacketSize(int dataSize);

// Internet checksum (RFC 1071) over len bytes: 16-bit words in memory order, an odd final byte
// padded with a zero byte; the result is stored as is. 0xFFFF for fewer than 2 bytes.
std::uint16_t Checksum(const std::uint8_t* data, size_t len);

// Echo request of PacketSize(dataSize) bytes with checksum and sequence 0; data bytes 0xAA.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, int dataSize);
// Writes the sequence (little-endian, as the identifier) and the fresh checksum.
void StampEchoRequest(std::vector<std::uint8_t>& request, std::uint16_t sequence);

// What a received datagram (IPv4 header first) says about our probe.
struct Datagram {
    bool valid = false;          // long enough for its outer header
    std::uint32_t source = 0;    // sender of the datagram (network order)
    std::uint8_t type = 0;       // outer ICMP type and code
    std::uint8_t code = 0;
    bool quoted = false;         // an ICMP error quoting our echo request
    std::uint32_t quotedDst = 0; // destination of the quoted header (network order)
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    // The outer ICMP message sums right: the system does not check it for raw sockets.
    bool checksumOk = false;
    std::vector<std::uint8_t> data;  // the outer message after its 8-byte header
    std::string why;             // reason when not valid
};

// Reads a datagram. An error type (3, 4, 5, 11, 12) that quotes an IPv4 header carrying an
// ICMP echo request gives the quoted identifier and sequence; any other type the outer ones.
Datagram ParseDatagram(const std::uint8_t* data, size_t len);

// The verdict on a datagram for `probe`, the echo request as sent (its identifier and
// sequence), to `target` (network order): never a message whose checksum is wrong, never
// anyone's request; an error only when it quotes that very request, and never a redirect or
// source quench (the probe went on: the wait does too); anything else only from the target
// itself, and an echo reply only with code 0 and the probe's data exactly. A late answer to an
// earlier probe, or one to another client of this process, is not ours.
bool IsAnswer(const Datagram& d, const std::vector<std::uint8_t>& probe, std::uint32_t target);

// Text of an answer's type and code.
std::string Describe(int type, int code);

} // namespace icmp
