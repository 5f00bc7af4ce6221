// What the web server reads from clients, on arbitrary bytes: the request
// head and its headers, the cross-site check, the whitelist text, WebSocket
// frame headers, multipart bodies and URL decoding. The first byte chooses
// the reader; every result must stay inside its input.
#include "web/HttpRequest.h"
#include "web/WebSocketFrames.h"
#include "platform/Whitelist.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        const std::size_t end = web::findHeaderEnd(input);
        check(end <= input.size());
        const web::RequestHead head = web::parseRequestHead(end != 0 ? input.substr(0, end) : input);
        check(inside(head.target, input) && inside(head.headers, input));
        const std::string_view host = web::headerValue(head.headers, "Host");
        check(inside(host, input));
        check(web::contentLength(head.headers) >= -1);
        web::refusedAsCrossSite(head.headers, "machine");
        break;
    }
    case 1: {
        // Reading the same text again (as every connection does) admits the same peers.
        platform::Whitelist list;
        platform::Whitelist again;
        list.parse(std::string(input), false);
        again.parse(std::string(input), true);
        for (const std::uint32_t peer : {0x7F000001u, 0x0A000001u, 0xC0A80001u, 0xFFFFFFFFu, 0u}) {
            check(list.admits(peer) == again.admits(peer));
        }
        break;
    }
    case 2: {
        if (input.size() < 14) {
            break;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(input.data());
        const web::FrameHeader h = web::decodeFrameStart(b[0], b[1]);
        check(h.extraHeader <= 12);
        web::framePayloadLength(b[1], b + 2);
        unsigned char out[10];
        check(web::writeFrameHeader(out, b[0], static_cast<std::uint64_t>(input.size())) <= sizeof out);
        break;
    }
    case 3: {
        web::MultipartFile file;
        if (web::findMultipartFile(input, file)) {
            check(inside(file.content, input));
            check(!file.name.empty() && file.name.size() <= 255 && file.name.find('/') == std::string::npos &&
                  file.name != "." && file.name != "..");
        }
        break;
    }
    default:
        check(web::urlDecode(input).size() <= input.size());
        break;
    }
    return 0;
}
