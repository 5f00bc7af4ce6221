// The two value requests of the web interface on arbitrary text: "/json"
// (read and set by id) and "/update" (binary view records), answered for
// the views a client can be given, over the small real parameter set of the
// value request tests (one setting of each class, a secret key and a
// password). The first byte chooses the request and the view.
//
// Every reply must hold its frame: a "/json" reply is one object ending
// " }\n" in valid UTF-8 (a browser drops a WebSocket on anything else); an
// "/update" reply is whole records, each followed by its check word 9999.
// Neither ever carries the secret key's or the password's value.
#include "tests/web/ValueTree.h"
#include "web/DisplayEncoder.h"
#include "web/ValueProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kStoredKey = "Kq7secretZ";
constexpr const char* kStoredPassword = "Pw9hiddenX";

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

/// True when `s` is well-formed UTF-8.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

/// True when `reply` is a run of whole update records, each ended by 9999.
bool wholeRecords(const std::string& reply) {
    if (reply.size() % 2 != 0) {
        return false;
    }
    const std::size_t words = reply.size() / 2;
    const auto word = [&](std::size_t i) {
        std::uint16_t w;
        std::memcpy(&w, reply.data() + 2 * i, 2);
        return w;
    };
    std::size_t at = 0;
    while (at < words) {
        if (at + 6 > words) {
            return false;
        }
        const std::size_t length = word(at + 1) | (static_cast<std::size_t>(word(at + 2)) << 16);
        if (at + 6 + length + 1 > words || word(at + 6 + length) != 9999) {
            return false;
        }
        at += 6 + length + 1;
    }
    return true;
}

/// `text` as an update record packs it (character 2k in the high byte of
/// word k), seen as bytes of little-endian words.
std::string packed(std::string_view text) {
    std::string s(text);
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        std::swap(s[i], s[i + 1]);
    }
    return s.substr(0, s.size() & ~std::size_t{1});
}

struct Fixture {
    webtest::TreeHost host;
    web::DisplayEncoder encoder;
};

Fixture& fixture() {
    static Fixture* f = new Fixture; // lives for the run, as the server's set does
    return *f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Fixture& f = fixture();
    std::lock_guard<std::recursive_mutex> lock(f.host.lock());
    f.host.get<PString>(webtest::kKeyId).setFromText(kStoredKey);
    f.host.get<PString>(webtest::kPasswordId).setFromText(kStoredPassword);
    // Web session views 3..28, the remote view 29 and the change mark 30.
    const int view = 3 + data[1] % 28;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string reply;
    bool finished = false;
    const web::ReplyPart collect = [&](const void* d, std::size_t n, bool final) {
        check(!finished);
        reply.append(static_cast<const char*>(d), n);
        finished = final;
    };
    if (data[0] % 2 == 0) {
        web::answerJson(f.host, view, input, collect);
        check(finished);
        check(reply.size() >= 4 && reply.compare(reply.size() - 3, 3, " }\n") == 0 && reply[0] == '{');
        check(validUtf8(reply));
    } else {
        web::answerUpdate(f.host, view, input, collect, (data[0] & 2) != 0 ? &f.encoder : nullptr);
        check(finished);
        check(wholeRecords(reply));
    }
    // A value typed in a request may hold the words, as text or packed, and
    // a text setting keeps it for the later requests of the run; the stored
    // ones never leak otherwise, neither as text nor packed two characters
    // to a word.
    static bool typed = false;
    for (const char* stored : {kStoredKey, kStoredPassword}) {
        typed = typed || input.find(stored) != std::string_view::npos ||
                input.find(packed(stored)) != std::string_view::npos;
    }
    for (const char* stored : {kStoredKey, kStoredPassword}) {
        if (!typed) {
            check(reply.find(stored) == std::string::npos);
            check(reply.find(packed(stored)) == std::string::npos);
        }
    }
    return 0;
}
