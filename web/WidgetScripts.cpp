#include "web/WidgetScripts.h"

#include "params/Param.h"
#include "params/ParamTypes.h"

#include <string>

namespace web {

namespace {

constexpr std::size_t kSendAbove = 32768;

} // namespace

void writeModernWidgetScript(const std::vector<Param*>& params, int session,
                             const std::function<void(std::string_view)>& send) {
    std::string s;
    s.reserve(kSendAbove + 256);
    s += "let WEBSOCKETS_SUPPORTED = true ;\n\n";
    s += "let GUI_INDEX = \"" + std::to_string(session) + "\";\n";
    s += "const WIDGETTYPE = {OMITTED: 0, WAVE: 1, MPX: 2, RF: 3, PEQ: 4, DISPLAYONE: 5, DISPLAYTWO: 6, "
         "SLIDER: 7, BOOL_CHECK: 8, HEX: 9, DEC: 10, STRING: 11, ENUM: 12, BOOL_SWITCH: 13, "
         "ENUMACTION2: 14, MBBANDS: 15, BUTTON: 16, SPECTRUM: 17, ENUMACTION2A: 18, KORVANKOEKERROR: 19, "
         "QUADRELRECEIVER: 20, HEADER: 21, DISPLAYDBS: 22, LINK: 23, BOOL_STATUS: 24, LISTMANAGER: 25, "
         "DCWAVE: 26};\n";
    s += "const SCALETYPE = {None: 0,   Decibel: 1,   Percent: 2,   Hertz: 3,   Integer: 4};\n";
    s += "let WIDGETS = {};\n";
    s += "let T = {};\n";
    s += "const MAX_SIZE_X_WAVE =         2048;\n"
         "const MAX_SIZE_X_QDRLRECEIVER = 1024;\n"
         "const MAX_SIZE_X_MBBANDS =      1024;\n"
         "const MAX_SIZE_X_PEQ =          2048;\n"
         "const MAX_SIZE_X_RF =           1024;\n"
         "const MAX_SIZE_X_SPECTRUM =     1024;\n"
         "const MAX_SIZE_X_MPX =          1024;\n"
         "const MAX_KOEK_ERRORS =         64;\n";
    for (Param* p : params) {
        if (p == nullptr || p->id < 0 || p->type == TYPE_COPY) {
            continue;
        }
        s += "T[" + std::to_string(p->id) + "]=" + std::to_string(p->getWidgetKind()) + ";";
        if (s.size() > kSendAbove) {
            send(s);
            s.clear();
        }
    }
    s += "\n";
    send(s);
}

} // namespace web
