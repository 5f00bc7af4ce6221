/*
 * Receives RDS settings over TCP or UDP, either as binary UECP frames or as ASCII command lines,
 * and applies them to the encoder. A listener thread accepts TCP peers and hands them to a worker
 * through a locked list and an eventfd; for UDP the worker reads the socket itself. The worker
 * passes the bytes to one session, which all clients share. Binary data goes from frame search
 * through unstuffing, CRC and address check to single elements, while ASCII data is split into
 * lines and matched by keyword. Partial binary frames are kept per TCP client, so streams do not
 * mix.
 */
#include "app/UecpServer.h"

#include "engine/Common.h"
#include "engine/ProcessingInstance.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
/// How long the worker waits between checks of the stop flag.
constexpr int kPollMs = 200;
/// A UDP pass ends (the server counts as idle) after this long without datagrams.
constexpr int kUdpIdleMs = 5000;

/// Known lengths of the elements that are skipped: fixed, or computed from a
/// byte of the element (see elementLength).
int fixedSkipLength(int code) {
    switch (code) {
    case 0x08:
    case 0x0D:
    case 0x10:
        return 9;
    case 0x09:
    case 0x0E:
    case 0x12:
    case 0x15:
    case 0x18:
    case 0x27:
    case 0x3C:
    case 0x44:
    case 0x22:
    case 0x2A:
    case 0x3B:
    case 0x3D:
        return 3;
    case 0x0C:
    case 0x23:
    case 0x3A:
        return 4;
    case 0x11:
    case 0x20:
        return 13;
    case 0x19:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x2C:
        return 2;
    case 0x31:
        return 7;
    case 0x32:
    case 0x45:
    case 0x47:
        return 5;
    case 0x42:
        return 8;
    default:
        return 0;
    }
}

/// The length of the element at m[0] (m holds `available` bytes of the
/// message from there on); 0 for a code this server does not know, -1 when
/// the bytes that give the length lie past the message.
int elementLength(const std::uint8_t* m, std::size_t available) {
    // Lengths count the code byte itself, so the caller can add the result to its position to
    // reach the next element. A 0x0A element whose byte 3 holds 20 is 24 bytes long.
    const int code = m[0];
    // A byte past the message reads as -1, which no real byte can be, so the callers below can
    // tell a missing length from a length of 0.
    auto byteAt = [&](std::size_t k) { return k < available ? static_cast<int>(m[k]) : -1; };
    switch (code) {
    case 0x01:
    case 0x06:
    case 0x2E:
        return 5;
    case 0x02:
    case 0x3E:
        return 11;
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x07:
    case 0x1A:
        return 4;
    case 0x0A:
    case 0x13:
    case 0x14: {
        const int mel = byteAt(3);
        return mel < 0 ? -1 : 4 + mel;
    }
    case 0x24:
    case 0x25:
        return 7;
    case 0x2B:
        return 6;
    case 0x3F: {
        const int flags = byteAt(3);
        return flags < 0 ? -1 : (flags & 0x80 ? 5 : 4);
    }
    case 0x40:
        return 8;
    case 0x0B:
    case 0x38:
    case 0x41:
    case 0x16:
    case 0x28:
    case 0x29: {
        const int n = byteAt(3);
        return n < 0 ? -1 : 3 + n;
    }
    case 0x17:
    case 0x1B:
    case 0x26:
    case 0x2D:
    case 0x30:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x43:
    case 0x46:
    case 0x48:
    case 0xAA:
    case 0xDA: {
        const int n = byteAt(1);
        return n < 0 ? -1 : 2 + n;
    }
    default:
        return fixedSkipLength(code);
    }
}

// Elements outside this list are stepped over by their length and still counted as messages, but
// never reach applyElement. A new case there needs its code here as well.
bool handled(int code) {
    switch (code) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x0A:
    case 0x13:
    case 0x1A:
    case 0x24:
    case 0x25:
    case 0x2B:
    case 0x2E:
    case 0x3E:
    case 0x3F:
    case 0x40:
        return true;
    default:
        return false;
    }
}

/// Eight characters from a UECP text field, cut at a zero byte.
std::string_view fieldText(const std::uint8_t* p, std::size_t n) {
    // The result points into the caller's buffer and copies nothing, so it must be used before the
    // buffer changes. An empty view means the first byte was zero.
    std::size_t k = 0;
    while (k < n && p[k] != 0)
        ++k;
    return {reinterpret_cast<const char*>(p), k};
}

/// Eight characters as the other networks keep them, the first lowest.
std::uint64_t packPs(const std::uint8_t* p) {
    // Going from the last byte to the first leaves p[0] in the lowest byte: "ABCDEFGH" becomes
    // 0x4847464544434241. Eight bytes must be readable at p.
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k)
        word = word << 8 | p[k];
    return word;
}

// Matches a keyword at the start of the line without regard to the line's case; the keyword itself
// must be given in capitals. A separator has to follow, which keeps "PS" from matching
// "PS_TEXT=...". On success value is the index of the first character after the separator, and it
// may equal the line's length when the value is empty.
bool matchAsciiCommand(std::string_view line, std::string_view keyword, std::size_t& value) {
    if (line.size() <= keyword.size())
        return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != keyword[i])
            return false;
    }
    const char c = line[keyword.size()];
    if (c == ' ' || c == '=' || c == ':') {
        value = keyword.size() + 1;
        return true;
    }
    // A line feed directly followed by "=" counts as one separator: in "TEXT\n=Hello" the value
    // starts at index 6. receiveAscii keeps such a line feed inside the line for this.
    if (c == '\n' && keyword.size() + 1 < line.size() && line[keyword.size() + 1] == '=') {
        value = keyword.size() + 2;
        return true;
    }
    return false;
}

bool anyOf(std::string_view line, std::initializer_list<std::string_view> keywords,
           std::string_view& value) {
    // The first keyword that matches wins. The value is a view into the line and lives no longer
    // than the received block.
    for (const std::string_view k : keywords) {
        std::size_t at = 0;
        if (matchAsciiCommand(line, k, at)) {
            value = line.substr(at);
            return true;
        }
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::uint16_t uecpCrc(const std::uint8_t* data, std::size_t length) {
    // The CRC starts at all ones, takes each byte from its highest bit down with polynomial
    // 0x1021, and is inverted at the end. No data at all therefore gives 0, and the nine
    // characters "123456789" give 0xD64E.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

std::string escapeRdsText(std::string_view text) {
    std::string out;
    // Twice the length is the most the result can need, when every character gets a backslash.
    out.reserve(text.size() * 2);
    for (const char c : text) {
        // These characters are marked so that they are taken as text and not as control
        // characters: "A/B" becomes "A\/B". Text that is meant to carry control sequences must not
        // pass through here.
        if (c == '/' || c == ':' || c == '<' || c == '>' || c == '\\' || c == '|')
            out += '\\';
        out += c;
    }
    return out;
}

// ---- Session ----

UecpSession::UecpSession(int index, RDS& rds, UecpSettingsRecord& record)
    : index_(index), rds_(rds), record_(record) {}

void UecpSession::countMessage(int code) {
    messages.fetch_add(1, kRelaxed);
    // The session's own counter and the server's entry in the settings record go up together; the
    // entry is set back to 0 when the server is destroyed.
    record_.servers[index_].messageCount.fetch_add(1, kRelaxed);
    ++elementCounts[code & 0xFF];
}

void UecpSession::receiveUecp(const std::uint8_t* data, std::size_t length) {
    // This form uses the session's own stream, as for datagrams; TCP clients each bring a stream
    // of their own.
    receiveUecp(stream_, data, length);
}

void UecpSession::receiveUecp(Stream& stream, const std::uint8_t* data, std::size_t length) {
    std::uint8_t* const buffer = stream.buffer;
    // One call takes at most kReceive bytes and drops the rest. The buffer has to hold those
    // behind a kept remainder of up to kRemainder bytes.
    length = std::min(length, kReceive);
    std::memcpy(buffer + stream.pending, data, length);
    const std::size_t n = stream.pending + length;
    std::size_t i = 0;
    while (true) {
        // Bytes before a start byte 0xFE are skipped, which finds the next frame again after a
        // disturbance. When no start byte is left, nothing is kept.
        while (i < n && buffer[i] != 0xFE)
            ++i;
        if (i >= n) {
            stream.pending = 0;
            return;
        }
        std::size_t end = i + 1;
        while (end < n && buffer[end] != 0xFF)
            ++end;
        if (end >= n) {
            // A partial frame waits for the next receive.
            const std::size_t rest = n - i;
            // A remainder longer than kRemainder is given up as a bad frame, since keeping it
            // would leave too little room for the next full receive.
            if (rest > kRemainder) {
                badFrames.fetch_add(1, kRelaxed);
                stream.pending = 0;
            } else {
                // The kept part starts at its 0xFE and moves to the front of the buffer. The two
                // ranges can overlap, which memmove allows and memcpy does not.
                std::memmove(buffer, buffer + i, rest);
                stream.pending = rest;
            }
            return;
        }
        // The frame is passed on without its 0xFE and 0xFF, still with its byte stuffing.
        handleFrame(buffer + i + 1, end - i - 1);
        i = end + 1;
    }
}

void UecpSession::handleFrame(const std::uint8_t* stuffed, std::size_t length) {
    std::uint8_t u[kReceive];
    std::size_t n = 0;
    for (std::size_t k = 0; k < length; ++k) {
        std::uint8_t b = stuffed[k];
        // Inside a frame 0xFD announces a replaced byte: FD 00 stands for FD, FD 01 for FE and FD
        // 02 for FF. Another follower, or an 0xFD as the last byte, makes the frame bad.
        if (b == 0xFD) {
            if (k + 1 >= length || stuffed[k + 1] > 2) {
                badFrames.fetch_add(1, kRelaxed);
                return;
            }
            b = static_cast<std::uint8_t>(0xFD + stuffed[++k]);
        }
        // A frame joined from a kept remainder and a new receive can be longer than kReceive, so
        // the room is checked for each byte.
        if (n >= sizeof u) {
            badFrames.fetch_add(1, kRelaxed);
            return;
        }
        u[n++] = b;
    }
    // Address (2), sequence (1), MFL (1), message, CRC (2).
    if (n < 6) {
        badFrames.fetch_add(1, kRelaxed);
        return;
    }
    // The CRC comes last, high byte first, and covers everything before it after unstuffing.
    const std::uint16_t crc = static_cast<std::uint16_t>(u[n - 2] << 8 | u[n - 1]);
    if (uecpCrc(u, n - 2) != crc) {
        badCrc.fetch_add(1, kRelaxed);
        return;
    }
    if (record_.addressCheck.load(kRelaxed)) {
        const int address = u[0] << 8 | u[1];
        // The upper 10 bits of the address are the site and the lower 6 the encoder: address
        // 0x0841 is site 33, encoder 1.
        const int site = address >> 6, encoder = address & 63;
        // A value passes when one enabled entry equals it or is 0, when no entry is enabled, or
        // when the value itself is 0 and so speaks to everyone. With entries 5 and 7 enabled, 7
        // and 0 pass and 6 does not. Site and encoder must both pass.
        auto passes = [&](int value, const std::atomic<bool>* on, const std::atomic<int>* entries) {
            bool anyEnabled = false;
            for (int k = 0; k < UecpSettingsRecord::kServers; ++k) {
                if (!on[k].load(kRelaxed))
                    continue;
                anyEnabled = true;
                const int e = entries[k].load(kRelaxed);
                if (e == 0 || e == value)
                    return true;
            }
            return !anyEnabled || value == 0;
        };
        if (!passes(site, record_.siteOn, record_.site) ||
            !passes(encoder, record_.encoderOn, record_.encoder)) {
            filtered.fetch_add(1, kRelaxed);
            return;
        }
    }
    // The message length has to agree with what arrived. A single 5-byte element makes a frame of
    // 4 + 5 + 2 = 11 bytes, and 5 + 4 equals 11 - 2.
    const std::size_t mfl = u[3];
    if (mfl == 0 || mfl + 4 != n - 2) {
        badFrames.fetch_add(1, kRelaxed);
        return;
    }
    handleMessage(u + 4, mfl);
}

void UecpSession::handleMessage(const std::uint8_t* m, std::size_t length) {
    std::size_t p = 0;
    // A message can hold several elements back to back. Those before a broken or unknown one have
    // already been applied and stay applied.
    while (p < length) {
        const int code = m[p];
        const int size = elementLength(m + p, length - p);
        if (size < 0 || (size > 0 && p + static_cast<std::size_t>(size) > length)) {
            // The element runs past its message: the message ends here.
            overlong.fetch_add(1, kRelaxed);
            return;
        }
        // Without a known length the start of the next element cannot be found, so the rest of the
        // message is dropped.
        if (size == 0) {
            unknown.fetch_add(1, kRelaxed);
            return;
        }
        // applyElement reads at fixed offsets, relying on the length check above to have shown
        // that the whole element lies inside the message.
        if (handled(code))
            applyElement(m + p, static_cast<std::size_t>(size));
        countMessage(code);
        p += static_cast<std::size_t>(size);
    }
}

void UecpSession::setTa(bool ta) {
    if (rds_.data)
        rds_.data->setTrafficAnnouncement(ta);
}

void UecpSession::applyElement(const std::uint8_t* m, std::size_t length) {
    RdsGroupScheduler* scheduler = rds_.data;
    if (!scheduler)
        return;
    RdsProgram& program = scheduler->program();
    RdsEon& eon = scheduler->eon();
    const int code = m[0];
    const bool check = record_.addressCheck.load(kRelaxed);
    // The data set and programme service numbers after the code.
    const int dsn = length > 1 ? m[1] : 0;
    // Not every element carries these two numbers; the cases for 0x1A, 0x24, 0x25, 0x2B and 0x40
    // read the same bytes as something else.
    const int psn = length > 2 ? m[2] : 0;
    const int ownDsn = record_.dsn.load(kRelaxed), ownPsn = record_.psn.load(kRelaxed);
    const bool dsnMatch = dsn == 0 || ownDsn == 0 || ownDsn == dsn;
    const bool psnMatch = psn == 0 || ownPsn == 0 || ownPsn == psn;
    // A number of 0 on either side matches anything. With the check on and own numbers 1 and 5, an
    // element for 1 and 5 is the station's own, one for 1 and 7 belongs to another network and
    // goes to entry 7 of the EON data, and one for data set 2 is neither. With the check off every
    // element counts as own.
    const bool own = (dsnMatch && psnMatch) || !check;
    const bool other = !own && dsnMatch;
    auto word = [&](std::size_t k) { return static_cast<std::uint16_t>(m[k] << 8 | m[k + 1]); };
    switch (code) {
    case 0x01:
        if (own)
            program.pi.store(word(3), kRelaxed);
        else if (other)
            eon.pi[psn].store(word(3), kRelaxed);
        return;
    case 0x02:
        if (own) {
            const std::string_view text = fieldText(m + 3, 8);
            // An empty name is sent as one blank, so the text handed over is never empty.
            rds_.setPsText(text.empty() ? std::string(" ") : escapeRdsText(text), true, true);
        } else if (other) {
            eon.ps[psn].store(packPs(m + 3), kRelaxed);
        }
        return;
    case 0x03: {
        const bool ta = m[3] & 1, tp = m[3] & 2;
        if (own) {
            setTa(ta);
            program.tp.store(tp, kRelaxed);
        } else if (other) {
            const bool was = eon.ta[psn].load(kRelaxed);
            eon.ta[psn].store(ta, kRelaxed);
            eon.tp[psn].store(tp, kRelaxed);
            // The burst starts when the flag goes from off to on. Repeating an announcement that
            // is already on does not start another.
            if (ta && !was)
                eon.startTaBurst(psn);
        }
        return;
    }
    case 0x04:
        if (own) {
            program.stereo.store(m[3] & 1, kRelaxed);
            program.artificialHead.store(m[3] & 2, kRelaxed);
            program.compressed.store(m[3] & 4, kRelaxed);
            program.dynamicPty.store(m[3] & 8, kRelaxed);
        }
        return;
    case 0x05:
        if (own)
            program.musicSpeech.store(m[3] & 1, kRelaxed);
        return;
    case 0x06:
        if (own) {
            // The exchange stores the new value and returns the old one, so the burst is set up
            // only when the number really changed.
            if (program.pin.exchange(word(3), kRelaxed) != word(3))
                program.slowLabellingBurst.store(4, kRelaxed);
        } else if (other) {
            eon.pin[psn].store(word(3), kRelaxed);
        }
        return;
    case 0x07:
        // Values of 32 and above are ignored for the own programme and for other networks alike.
        if (m[3] < 32) {
            if (own)
                program.pty.store(m[3], kRelaxed);
            else if (other)
                eon.pty[psn].store(m[3], kRelaxed);
        }
        return;
    case 0x0A: {
        if (!own)
            return;
        // This length counts the control byte and the characters: 21 means 20 characters. A length
        // of 0 switches RadioText off and leaves no control byte to read.
        const int mel = m[3];
        if (mel == 0) {
            scheduler->radioTextOn.store(false, kRelaxed);
            return;
        }
        const int control = m[4];
        const std::size_t chars = std::min<std::size_t>(static_cast<std::size_t>(mel - 1), 64);
        const std::string_view text(reinterpret_cast<const char*>(m + 5), chars);
        // The lowest control bit becomes 1 or 2 in the third argument, while texts from ASCII
        // commands pass 0 there.
        rds_.setRadioText(escapeRdsText(text), true, (control & 1) + 1, true);
        scheduler->radioTextOn.store(true, kRelaxed);
        return;
    }
    case 0x13: {
        if (!own)
            return;
        const int mel = m[3];
        if (mel < 2)
            return;
        // The first two of the mel bytes give the position in the raw table, the others are data.
        // With mel 5 and start 10, three bytes go to positions 10 to 12.
        const int start = word(4);
        for (int k = 0; k < mel - 2; ++k) {
            const int at = start + k;
            // The start comes from the sender and may be up to 65535, so each position is checked
            // and bytes outside the table are dropped.
            if (at >= 0 && at < RdsProgram::kRawAfBytes)
                program.rawAfBytes[at].store(m[6 + k], kRelaxed);
        }
        program.rawAf.store(true, kRelaxed);
        return;
    }
    case 0x1A: {
        if (!dsnMatch && check)
            return;
        // Bits 12 to 14 choose the variant and the low 12 bits are its data: 0x30E0 sets variant 3
        // to 0x0E0. This element has no programme service number, so the data set alone decides
        // whether it applies.
        const int value = m[2] << 8 | m[3];
        const int variant = value >> 12 & 7;
        // Variants 0 and 7 can be locked against remote changes by a setting; the others are
        // always taken.
        if ((variant == 0 || variant == 7) && record_.protectSlowLabelling.load(kRelaxed))
            return;
        program.slowLabelling[variant].store(value & 0xFFF, kRelaxed);
        return;
    }
    case 0x24:
    case 0x25: {
        int group = m[1] & 31;
        // For 0x25 just the lowest bit of the byte counts and chooses between groups 12 and 13.
        if (code == 0x25)
            group = 12 | (m[1] & 1);
        RdsRawGroups::Entry e;
        // One byte carries both fields: 0x65 gives 5 for the low five bits and mode 3 from the two
        // bits above them.
        e.blockBLow5 = m[2] & 31u;
        e.mode = static_cast<std::uint16_t>(m[2] >> 5 & 3);
        e.blockC = word(3);
        e.blockD = word(5);
        scheduler->queueRawGroup(group, e);
        return;
    }
    case 0x2B: {
        RdsRawGroups::Entry e;
        e.blockBLow5 = m[1] & 31u;
        e.mode = static_cast<std::uint16_t>(m[1] >> 5 & 3);
        e.blockC = word(2);
        e.blockD = word(4);
        scheduler->queueRawGroup(18, e);
        return;
    }
    case 0x2E:
        if (own) {
            // The own programme uses just the top bit of this word, while for another network the
            // whole word is stored.
            const bool la = m[3] & 0x80;
            if (program.linkageActuator.exchange(la, kRelaxed) != la)
                program.slowLabellingBurst.store(4, kRelaxed);
        } else if (other) {
            eon.linkage[psn].store(word(3), kRelaxed);
        }
        return;
    case 0x3E:
        if (own) {
            rds_.setPtynText(escapeRdsText(fieldText(m + 3, 8)), true);
            scheduler->ptynOn.store(true, kRelaxed);
        }
        return;
    case 0x3F:
        if (own || !check) {
            const int f = m[3];
            eon.psOn[psn].store(f & 1, kRelaxed);
            eon.afOn[psn].store(f & 2, kRelaxed);
            eon.linkageOn[psn].store(f & 4, kRelaxed);
            eon.ptyOn[psn].store(f & 8, kRelaxed);
            eon.pinOn[psn].store(f & 16, kRelaxed);
            eon.taOn[psn].store(f & 64, kRelaxed);
        }
        return;
    case 0x40: {
        // Open data: the application's group type, its identifier and message.
        RdsRawGroups::Entry e;
        // The two words sit crosswise: the identifier, which comes first in the element, goes to
        // block C's neighbour D, and the message to C.
        e.blockBLow5 = m[1] & 31u;
        e.blockD = word(2);
        e.blockC = word(5);
        e.mode = 0;
        scheduler->queueRawGroup(6, e);
        return;
    }
    default:
        return;
    }
}

// Puts RT+ marks into a plain text. rtPlus holds two tags of type, start and length, and the
// length counts the characters after the first one. For "News at ten" with the tag 1, 0, 3 the
// result is "\+01News\- at ten".
std::string UecpSession::buildRtPlusText(std::string_view text, const int rtPlus[6]) {
    text = text.substr(0, 64);
    auto valid = [&](int t) {
        const int type = rtPlus[3 * t], start = rtPlus[3 * t + 1], length = rtPlus[3 * t + 2];
        // Negative numbers mark a tag as unset, and three zeros count as no tag too.
        return type >= 0 && start >= 0 && length >= 0 && !(type == 0 && start == 0 && length == 0);
    };
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        for (int t = 0; t < 2; ++t) {
            if (valid(t) && rtPlus[3 * t + 1] == static_cast<int>(k)) {
                char open[8];
                std::snprintf(open, sizeof open, "\\+%02d", rtPlus[3 * t]);
                out += open;
            }
        }
        // Escaping one character at a time keeps k an index into the plain text, which is what the
        // tag positions refer to. Added backslashes do not shift them.
        out += escapeRdsText(text.substr(k, 1));
        for (int t = 0; t < 2; ++t) {
            // The end mark follows the tag's last character, so this check has to come after the
            // character has been added.
            if (valid(t) && rtPlus[3 * t + 1] + rtPlus[3 * t + 2] == static_cast<int>(k))
                out += "\\-";
        }
    }
    return out;
}

// Splits one received block into command lines. Nothing is kept between calls, so a line without
// an end mark is complete when the block ends, and bytes past kReceive are dropped.
void UecpSession::receiveAscii(const char* data, std::size_t length) {
    std::string_view block(data, std::min(length, kReceive));
    while (!block.empty() && (block.back() == '\r' || block.back() == '\n'))
        block.remove_suffix(1);
    std::size_t start = 0;
    // The loop runs one step past the last character, so that the final line is handled without a
    // separator of its own.
    for (std::size_t i = 0; i <= block.size(); ++i) {
        const bool end = i == block.size();
        const char c = end ? '\0' : block[i];
        // A line feed before "=" does not split, because matchAsciiCommand takes the pair as the
        // separator between keyword and value.
        const bool split = end || c == '\r' || c == 0x1A ||
                           (c == '\n' && !(i + 1 < block.size() && block[i + 1] == '='));
        if (!split)
            continue;
        std::string_view line = block.substr(start, i - start);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (!line.empty() || !end) {
            messages.fetch_add(1, kRelaxed);
            record_.servers[index_].messageCount.fetch_add(1, kRelaxed);
            handleLine(line);
        }
        start = i + 1;
    }
}

void UecpSession::handleLine(std::string_view line) {
    RdsGroupScheduler* scheduler = rds_.data;
    if (!scheduler || line.empty())
        return;
    RdsProgram& program = scheduler->program();
    std::string_view v;
    auto dynamicPs = [&](std::string_view text) {
        // The cut to 64 comes before the escaping, so it counts visible characters and cannot
        // split a backslash from the character it belongs to.
        text = text.substr(0, 64);
        const std::string escaped = escapeRdsText(text);
        rds_.setPsText(parseMode_ ? "<" + escaped : escaped, false, true);
    };
    auto radioText = [&](std::string_view text) {
        text = text.substr(0, 64);
        // A text equal to the last one is skipped, so a sender that keeps repeating its title does
        // not set it again and again.
        if (text == lastRt_)
            return;
        lastRt_.assign(text);
        rds_.setRadioText(escapeRdsText(text), true, 0, true);
        scheduler->radioTextOn.store(true, kRelaxed);
        rtFromCommand_ = true;
    };
    auto applyRtPlus = [&](std::string_view numbers) {
        // Numbers that are not given stay at -1. A list of three therefore sets the first tag and
        // leaves the second unset.
        int values[6] = {-1, -1, -1, -1, -1, -1};
        int count = 0;
        std::size_t i = 0;
        while (i < numbers.size() && count < 6) {
            while (i < numbers.size() && (numbers[i] == ' ' || numbers[i] == ',' || numbers[i] == ';'))
                ++i;
            if (i >= numbers.size() || !std::isdigit(static_cast<unsigned char>(numbers[i])))
                break;
            int n = 0;
            while (i < numbers.size() && std::isdigit(static_cast<unsigned char>(numbers[i]))) {
                // The cap keeps a long run of digits from overflowing the int, and is still far
                // above any number the check below accepts.
                n = std::min(n * 10 + (numbers[i] - '0'), 100000);
                ++i;
            }
            values[count++] = n;
        }
        for (int t = 0; t < 2; ++t) {
            const int type = values[3 * t], start = values[3 * t + 1], length = values[3 * t + 2];
            // A tag is kept or cleared as a whole. Type and start go up to 63, and start plus
            // length up to 64; the test for a negative length catches tags with missing numbers.
            if (type > 63 || start > 63 || length < 0 || start + length > 64)
                values[3 * t] = values[3 * t + 1] = values[3 * t + 2] = -1;
        }
        std::copy(values, values + 6, rtPlus_);
        // The marks are built from the last plain text, which matches what is on air only while
        // that text came from a plain text command. A KORVANRT text is therefore left alone.
        if (rtFromCommand_)
            rds_.setRadioText(buildRtPlusText(lastRt_, rtPlus_), true, 0, true);
    };
    // Looks at the lowest bit of the first character's code: '1' is 0x31 and gives true, '0' is
    // 0x30 and gives false, and an empty value gives false.
    auto bit = [&](std::string_view value) { return !value.empty() && (value[0] & 1); };

    if (anyOf(line, {"PS"}, v)) {
        v = v.substr(0, 8);
        // Eight characters are taken before escaping, and an empty value is replaced by one blank,
        // as for the binary element.
        rds_.setPsText(v.empty() ? std::string(" ") : escapeRdsText(v), true, true);
    } else if (anyOf(line, {"PTYN"}, v)) {
        v = v.substr(0, 8);
        rds_.setPtynText(escapeRdsText(v), true);
        scheduler->ptynOn.store(!v.empty(), kRelaxed);
    } else if (anyOf(line, {"KORVANPS"}, v)) {
        // The value is passed on without escaping, so control characters in it keep their meaning.
        rds_.setPsText(v, false, true);
    } else if (anyOf(line, {"DPS", "PS_TEXT", "DYNPS", "DPS1"}, v)) {
        dynamicPs(v);
    } else if (anyOf(line, {"PARSE"}, v)) {
        parseMode_ = bit(v);
    } else if (anyOf(line, {"TEXT", "RT", "RT_TEXT", "DYNRT", "RT1", "NEWS"}, v)) {
        radioText(v);
    } else if (anyOf(line, {"DPSTEXT"}, v)) {
        // One value feeds both texts. If the RadioText part is skipped as a repeat, the dynamic
        // name is still set.
        radioText(v);
        dynamicPs(v);
    } else if (anyOf(line, {"RT+", "RTP", "RTPLUS"}, v)) {
        applyRtPlus(v);
    } else if (anyOf(line, {"AFCH"}, v)) {
        int k = 0;
        std::size_t i = 0;
        while (i < v.size() && k < RdsProgram::kAfCodes) {
            while (i < v.size() && (v[i] == ' ' || v[i] == ',' || v[i] == ';'))
                ++i;
            int code = 0;
            bool digits = false;
            while (i < v.size() && hexValue(v[i]) >= 0) {
                // Keeps the last two hex digits of each number. "1F,20" stores 31 and 32.
                code = (code * 16 + hexValue(v[i])) & 0xFF;
                digits = true;
                ++i;
            }
            // A character that is neither a separator nor a hex digit ends the list, as does the
            // end of the value; the entries read so far are kept.
            if (!digits)
                break;
            program.afCodes[k++].store(code, kRelaxed);
        }
        // The unused rest is set to -1, so a shorter list leaves no codes of a longer one behind.
        for (; k < RdsProgram::kAfCodes; ++k)
            program.afCodes[k].store(-1, kRelaxed);
    } else if (anyOf(line, {"KORVANAFBMAIN", "KORVANAFB0MAIN"}, v)) {
        rds_.setAlternativeFrequencyText(0, 0, v);
    } else if (anyOf(line, {"KORVANAFBSAME", "KORVANAFB0SAME"}, v)) {
        rds_.setAlternativeFrequencyText(0, 1, v);
    } else if (anyOf(line, {"KORVANAFBREGIO", "KORVANAFBREGIONAL", "KORVANAFB0REGIO",
                            "KORVANAFB0REGIONAL"},
                     v)) {
        rds_.setAlternativeFrequencyText(0, 2, v);
    } else if (anyOf(line, {"KORVANRT"}, v)) {
        rds_.setRadioText(v, false, 0, true);
        scheduler->radioTextOn.store(true, kRelaxed);
        // The text may hold its own marks, so later RT+ commands must not replace it with a marked
        // copy of lastRt_.
        rtFromCommand_ = false;
    } else if (anyOf(line, {"RTPRUN"}, v)) {
        // An empty list unsets both tags and, when the text came from a plain text command, sends
        // it again without marks.
        applyRtPlus("");
    } else if (anyOf(line, {"DI"}, v)) {
        program.stereo.store(bit(v), kRelaxed);
    } else if (anyOf(line, {"MS"}, v)) {
        program.musicSpeech.store(bit(v), kRelaxed);
    } else if (anyOf(line, {"PI"}, v)) {
        unsigned pi = 0;
        for (const char c : v) {
            // Characters that are not hex digits are skipped and the last four digits count, so
            // "D3-11" gives 0xD311.
            if (hexValue(c) >= 0)
                pi = (pi << 4 | static_cast<unsigned>(hexValue(c))) & 0xFFFF;
        }
        program.pi.store(static_cast<std::uint16_t>(pi), kRelaxed);
    } else if (anyOf(line, {"TA"}, v)) {
        setTa(bit(v));
    } else if (anyOf(line, {"TP"}, v)) {
        program.tp.store(bit(v), kRelaxed);
    } else if (anyOf(line, {"PTY"}, v)) {
        int pty = 0;
        for (const char c : v) {
            if (std::isdigit(static_cast<unsigned char>(c)))
                pty = std::min(pty * 10 + (c - '0'), 1000);
        }
        // The digits are capped at 1000 on the way, which prevents overflow; anything above 31
        // leaves the programme type as it was.
        if (pty <= 31)
            program.pty.store(pty, kRelaxed);
    }
}

// ---- Server ----

UecpServer::UecpServer(int index, bool udp, int port, RDS& rds, UecpSettingsRecord& record)
    : index_(index), udp_(udp), port_(port), record_(record), session_(index, rds, record) {}

// Sets up the socket and both threads, or returns null with the reason in error. The server keeps
// references to rds and record, so both must outlive it.
std::unique_ptr<UecpServer> UecpServer::start(int index, bool udp, int port, RDS& rds,
                                              UecpSettingsRecord& record, std::string& error) {
    if (index < 0 || index >= UecpSettingsRecord::kServers) {
        error = "UECP server index outside 0 to 3";
        return nullptr;
    }
    // Port 0 is accepted here and lets the system choose a free port, which boundPort_ then
    // reports. startUecpServer refuses it.
    if (port < 0 || port > 65535) {
        error = "UECP server port " + std::to_string(port) + " is outside 1 to 65535";
        return nullptr;
    }
    // The serial is read before the texts. If the binding changes in between, binding_ holds the
    // older number and so does not pass for the newer binding.
    const std::uint32_t binding = record.servers[index].bindingSerial.load(std::memory_order_relaxed);
    std::string bindText, listText;
    record.copyBinding(index, bindText, listText);
    std::uint32_t bindAddress = 0;
    if (!platform::parseIpv4(bindText, bindAddress)) {
        error = "UECP server bind address \"" + bindText + "\" is not an IPv4 address";
        return nullptr;
    }
    std::unique_ptr<UecpServer> server(new UecpServer(index, udp, port, rds, record));
    server->binding_ = binding;
    // Problems in the list are printed and do not stop the start.
    for (const std::string& m : server->whitelist_.parse(listText, true))
        std::fprintf(stderr, "UECP server %d: %s\n", index, m.c_str());

    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("UECP server socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Lets a restarted server bind its port while connections of the previous one are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(bindAddress);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (!udp && ::listen(fd, kListenBacklog) != 0)) {
        error = "UECP server cannot bind " + bindText + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    server->boundPort_ = ntohs(addr.sin_port);
    // From here on the server owns the socket and its destructor closes it. The error returns
    // before this point must close it themselves or come before it is opened.
    server->listenSocket_ = fd;
    server->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->wake_ < 0) {
        error = std::string("UECP server eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    // Both threads use the raw server pointer, which stays valid because the destructor joins them
    // before the members go. Sockets and eventfd are in place before the first thread runs.
    if (!server->worker_.start("UECP Server - Worker", [s = server.get()] { s->workerThread(); },
                               0, 2) ||
        !server->listener_.start("UECP Server", [s = server.get()] { s->listenerThread(); }, 0,
                                 2)) {
        error = "UECP server threads could not start";
        return nullptr; // the destructor stops what started
    }
    return server;
}

namespace {

/// Wakes the thread that polls `wake` (an eventfd).
void wakeUp(int wake) {
    if (wake >= 0) {
        // Writing adds 1 to the eventfd's counter. Several wake-ups before the worker reads it
        // merge into one, which is enough because the worker takes the whole list.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
}

} // namespace

UecpServer::~UecpServer() {
    record_.servers[index_].active.store(false, kRelaxed);
    // The stop flag is set before the wake-ups, so a thread that wakes finds it. Sockets are
    // closed after both joins, since a thread still polling could otherwise meet a reused
    // descriptor.
    stop_.store(true);
    dataReady_.signal();
    wakeUp(wake_);
    worker_.join();
    listener_.join();
    if (listenSocket_ >= 0)
        ::close(listenSocket_);
    // These connections were accepted but not yet taken over by the worker. With both threads
    // joined, the list needs no lock.
    for (const int fd : incoming_)
        ::close(fd);
    if (wake_ >= 0)
        ::close(wake_);
    // Cleared a second time because the worker may have set it between the first store and its
    // end.
    record_.servers[index_].active.store(false, kRelaxed);
    record_.servers[index_].messageCount.store(0, kRelaxed);
}

bool UecpServer::admitted(std::uint32_t address) const { return whitelist_.admits(address); }

void UecpServer::listenerThread() {
    try {
        if (udp_) {
            // The worker serves the datagram socket itself.
            dataSocket_.store(listenSocket_);
            dataReady_.signal();
            return;
        }
        while (!stop_.load()) {
            pollfd p{listenSocket_, POLLIN, 0};
            // The time limit lets the loop see the stop flag even when nobody connects.
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready <= 0)
                continue;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = ::accept4(listenSocket_, reinterpret_cast<sockaddr*>(&peer), &len,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // These errors concern one connection or a passing shortage of resources, so
                // listening goes on. Any other error is recorded and ends the listener, while
                // clients already connected are still served.
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
                    errno == ENOBUFS || errno == ENOMEM)
                    continue;
                setLastErrorText("UECP Server");
                return;
            }
            // The address is checked before the connection reaches the worker, so nothing a
            // refused peer sends is read. accept4 gives it in network byte order.
            if (!admitted(ntohl(peer.sin_addr.s_addr))) {
                peersRefused.fetch_add(1, kRelaxed);
                ::close(fd);
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(incomingLock_);
                incoming_.push_back(fd);
            }
            // The wake-up follows the push, so the worker finds the new connection on its next
            // pass instead of waiting out its poll.
            wakeUp(wake_);
        }
    } catch (...) {
        setLastErrorText("UECP Server");
    }
}

void UecpServer::workerThread() {
    try {
        if (!udp_) {
            serveTcpClients();
            return;
        }
        while (!stop_.load()) {
            // The wait ends when the listener has handed over the socket or the server stops, and
            // at the latest after kPollMs.
            if (!dataReady_.waitFor(std::chrono::milliseconds(kPollMs)))
                continue;
            if (stop_.load())
                break;
            if (dataSocket_.load() < 0)
                continue;
            serveUdp();
            record_.servers[index_].active.store(false, kRelaxed);
        }
    } catch (...) {
        setLastErrorText("UECP Server - Worker");
    }
}

void UecpServer::serveTcpClients() {
    struct Client {
        int fd;
        // Each client has its own frame buffer, so half a frame from one is never completed with
        // bytes from another. The other session state is shared.
        std::unique_ptr<UecpSession::Stream> stream;
    };
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    std::vector<int> arrived;
    char data[UecpSession::kReceive];
    // One receive of `c`'s, applied; false once it closed or failed, or
    // (with `drained` set) when nothing more waits.
    const auto receive = [&](Client& c, bool& drained) {
        const ssize_t got = ::recv(c.fd, data, sizeof data, MSG_DONTWAIT);
        // Tells "nothing to read now" from a closed or failed connection. Both return false, but
        // the client is dropped only when drained is false.
        drained = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (got <= 0)
            return false;
        // The protocol is read for every receive, so a changed setting applies to clients that are
        // already connected.
        if (record_.servers[index_].protocol.load(kRelaxed) != 0)
            session_.receiveAscii(data, static_cast<std::size_t>(got));
        else
            session_.receiveUecp(*c.stream, reinterpret_cast<const std::uint8_t*>(data),
                                 static_cast<std::size_t>(got));
        return true;
    };
    while (!stop_.load()) {
        {
            std::lock_guard<std::mutex> hold(incomingLock_);
            // Swapping with the emptied list takes all new connections at once and holds the lock
            // only for a moment.
            arrived.swap(incoming_);
        }
        for (const int fd : arrived) {
            if (clients.size() >= static_cast<std::size_t>(kMaxClients)) {
                // The newest wins: the longest-connected client goes, once
                // what it sent has been applied.
                bool drained = false;
                // The limit of 64 receives keeps a client that never stops sending from holding up
                // the change.
                for (int i = 0; i < 64 && receive(clients.front(), drained); ++i) {
                }
                ::close(clients.front().fd);
                clients.erase(clients.begin());
                replacedClients.fetch_add(1, kRelaxed);
            }
            clients.push_back({fd, std::make_unique<UecpSession::Stream>()});
        }
        arrived.clear();
        record_.servers[index_].active.store(!clients.empty(), kRelaxed);
        // The list is rebuilt on each pass with the eventfd first, so fds[i + 1] belongs to
        // clients[i].
        fds.assign(1, pollfd{wake_, POLLIN, 0});
        for (const Client& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), kPollMs);
        if (ready <= 0)
            continue;
        if ((fds[0].revents & POLLIN) != 0) {
            // Reading sets the counter back to 0; otherwise the next poll would return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
        // Going backwards keeps the index pairing intact, because erasing a client moves only
        // those that have already been handled.
        for (std::size_t i = clients.size(); i-- > 0;) {
            // Hang-ups and errors count as well as data; the receive that follows then reports the
            // closed connection.
            if (fds[i + 1].revents == 0)
                continue;
            bool drained = false;
            if (!receive(clients[i], drained) && !drained) {
                ::close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Client& c : clients)
        ::close(c.fd);
    record_.servers[index_].active.store(false, kRelaxed);
}

void UecpServer::serveUdp() {
    char data[UecpSession::kReceive];
    int idleMs = 0;
    while (!stop_.load()) {
        pollfd p{listenSocket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready <= 0) {
            // Each poll without a datagram adds 200 ms, so the server is shown as inactive after
            // 25 of them in a row. The loop itself goes on.
            idleMs += kPollMs;
            if (idleMs >= kUdpIdleMs)
                record_.servers[index_].active.store(false, kRelaxed);
            continue;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const ssize_t got = ::recvfrom(listenSocket_, data, sizeof data, 0,
                                       reinterpret_cast<sockaddr*>(&peer), &len);
        if (got <= 0)
            continue;
        if (!admitted(ntohl(peer.sin_addr.s_addr))) {
            peersRefused.fetch_add(1, kRelaxed);
            continue;
        }
        // Only an admitted datagram restarts the idle time and marks the server active; refused
        // ones do neither.
        idleMs = 0;
        record_.servers[index_].active.store(true, kRelaxed);
        // Every datagram stands alone.
        session_.resetStream();
        if (record_.servers[index_].protocol.load(kRelaxed) != 0)
            session_.receiveAscii(data, static_cast<std::size_t>(got));
        else
            session_.receiveUecp(reinterpret_cast<const std::uint8_t*>(data),
                                 static_cast<std::size_t>(got));
    }
}

// Starts a server for the instance's encoder and settings. Each failure gives null, and those
// after the first check are also printed with their reason.
std::unique_ptr<UecpServerAccess> startUecpServer(int index, bool udp, int port,
                                                  ProcessingInstance& instance) {
    RDS* rds = instance.rdsEncoder();
    UecpSettingsRecord* record = instance.uecpStatusTable();
    if (rds == nullptr || record == nullptr)
        return nullptr;
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "UECP server %d port %d is outside 1 to 65535: not started\n", index,
                     port);
        return nullptr;
    }
    std::string error;
    auto server = UecpServer::start(index, udp, port, *rds, *record, error);
    if (!server) {
        std::fprintf(stderr, "UECP server %d not started: %s\n", index, error.c_str());
        return nullptr;
    }
    std::string bindText, listText;
    record->copyBinding(index, bindText, listText);
    std::printf("UECP server %d listening on %s %s:%d (allowed: %s)\n", index, udp ? "UDP" : "TCP",
                bindText.c_str(), port, listText.empty() ? "nobody" : listText.c_str());
    // Output to a pipe or file is held in a buffer, so the line is flushed to appear at once.
    std::fflush(stdout);
    return server;
}
