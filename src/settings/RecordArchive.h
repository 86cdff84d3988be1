#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encoder and decoder of stored records. The encoding has no header, tag or
// padding: fields follow each other, integers little-endian.
//
//   int32 / uint32 / flag   4 bytes (a flag is written 0 or 1, read as on when not 0)
//   uint64                  8 bytes
//   string                  length prefix, then the bytes (UTF-8 here, no terminator)
//                             L < 255:      one byte L
//                             L < 65534:    FF, then L as 16 bits
//                             otherwise:    FF FF FF, then L as 32 bits
//                           Read only: FF FE FF announces a wide string: a second
//                           prefix counts UTF-16LE code units that follow.
//   word list               count (16 bits, or FF FF then 32 bits), then uint32 each
//
// A loading archive never reads past its bytes: the first read that would
// leaves its target untouched, marks the archive failed, and every later read
// fails too. A record decoded from a failed archive must not be trusted.
// One archive serves one Transfer on one thread.
class CRecordArchive
{
public:
    // Storing: starts with an empty buffer.
    CRecordArchive();
    // Loading: reads `size` bytes at `data`, which must outlive the archive.
    CRecordArchive(const std::uint8_t* data, std::size_t size);

    bool IsLoading() const { return m_bLoading; }
    bool IsStoring() const { return !m_bLoading; }

    // False once a read ran past the end or a writer gave up on its record.
    bool IsOk() const { return !m_bFailed; }
    // Loading: the bytes not yet read (0 once failed), so that a record can
    // read a part it may do without only when that part is whole.
    std::size_t Remaining() const { return m_bFailed ? 0 : m_nSize - m_nPosition; }
    void SetFailed() { m_bFailed = true; }

    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteFlag(bool value);
    void WriteString(const std::string& text);
    void WriteWordList(const std::vector<std::uint32_t>& words);
    void WriteBytes(const void* data, std::size_t size);
    void WriteUInt64(std::uint64_t value);

    bool ReadInt32(std::int32_t& value);
    bool ReadUInt32(std::uint32_t& value);
    bool ReadFlag(bool& value);
    bool ReadString(std::string& text);
    bool ReadWordList(std::vector<std::uint32_t>& words);
    bool ReadBytes(void* data, std::size_t size);
    bool ReadUInt64(std::uint64_t& value);

    // Either direction, so that a record's Transfer names each field once.
    void ExchangeInt32(std::int32_t& value);
    void ExchangeUInt32(std::uint32_t& value);
    void ExchangeFlag(bool& value);
    void ExchangeString(std::string& text);
    void ExchangeWordList(std::vector<std::uint32_t>& words);

    // Storing: the encoded bytes so far.
    const std::vector<std::uint8_t>& GetBytes() const { return m_aBuffer; }

private:
    // Reads `size` bytes, or fails without moving when fewer remain.
    const std::uint8_t* Take(std::size_t size);
    bool ReadUInt16(std::uint16_t& value);
    bool ReadLength(std::uint32_t& length, bool& wide);
    bool ReadWideText(std::uint32_t units, std::string& text);

    bool m_bLoading;
    bool m_bFailed = false;
    std::vector<std::uint8_t> m_aBuffer;   // storing
    const std::uint8_t* m_pData = nullptr; // loading
    std::size_t m_nSize = 0;
    std::size_t m_nPosition = 0;
};
