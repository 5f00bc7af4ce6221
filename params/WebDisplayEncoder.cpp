/*
 * Moves display sizes and picture data between a browser view and the 16-bit word stream it reads.
 * applyDisplaySize stores a requested size in the view's record; appendDisplaySize later writes it
 * at the head of a display record and tells the caller whether picture data follows. That data
 * goes out through appendWaveColumns or appendEncodedWords, which append at the same shared
 * position, so call order fixes the layout.
 */
#include "params/WebDisplayEncoder.h"

#include <algorithm>

#include "params/Param.h"
#include "params/ParamOwner.h"

bool applyDisplaySize(Param& param, const ViewContext& view, const std::int32_t* words, int count,
                      ViewRecordContext* record, int maxWidth, int maxHeight) {
    if (count < 2)
        return false;
    const int w = words[1];
    const int h = words[2];
    int width = std::clamp(w, 1, maxWidth);
    const int height = std::clamp(h, 0, maxHeight);
    // A height of 0 or less zeroes the width too, which makes appendDisplaySize stop after the
    // size words. With a maxHeight of at least 200, a request of 0 by 200 passes unchanged and
    // queues nothing, while -5 by 200 becomes 0 by 200 and queues.
    if (w < 1 || h <= 0)
        width = 0;
    record->width = width;
    record->height = height;
    if (width != w || height != h) {
        markViewGroup(param.valueChanged, view.view);
        param.queue();
    }
    return true;
}

void appendWaveColumns(const WaveColumns& c, int first, int width, bool clipRows, std::uint16_t* out,
                       int* pos) {
    const int last = std::min(width, WaveColumns::kColumns);
    for (int x = std::max(first, 0); x < last; ++x) {
        int u0 = c.u0[x], u1 = c.u1[x], u2 = c.u2[x];
        int l0 = c.l0[x], l1 = c.l1[x], l2 = c.l2[x];
        if (clipRows) {
            u0 = std::clamp(u0, 0, 32767), u1 = std::clamp(u1, 0, 32767), u2 = std::clamp(u2, 0, 32767);
            l0 = std::min(l0, 32767), l1 = std::min(l1, 32767), l2 = std::min(l2, 32767);
        }
        // 9999 repeats the stroke outside it; 0 (or below 1 when clamped) means none.
        const auto none = [clipRows](int v) { return clipRows ? v < 1 : v == 0; };
        // Later steps read what earlier ones filled, so their order matters. U 10, 9999, 9999 with
        // L0 50, L1 0, L2 0 becomes U 10, 10, 10 and L2 and L1 10, giving the words 10, 10, 10,
        // 11, 11, 51.
        if (c.u1[x] == 9999)
            u1 = u0;
        if (c.u2[x] == 9999)
            u2 = u1;
        if (none(l2))
            l2 = u2;
        if (none(l1))
            l1 = l2;
        if (none(l0))
            l0 = l1;
        if (none(l1))
            l1 = l0;
        if (none(l2))
            l2 = l1;
        if (none(u2))
            u2 = l2;
        if (none(u1))
            u1 = u2;
        if (none(u0))
            u0 = u1;
        putWord(out, pos, static_cast<std::uint32_t>(u0));
        putWord(out, pos, static_cast<std::uint32_t>(u1));
        putWord(out, pos, static_cast<std::uint32_t>(u2));
        putWord(out, pos, static_cast<std::uint32_t>(l2 + 1));
        putWord(out, pos, static_cast<std::uint32_t>(l1 + 1));
        putWord(out, pos, static_cast<std::uint32_t>(l0 + 1));
        if (clipRows) {
            // Column 0 has no left neighbour and is merged with itself.
            const int previous = x > 0 ? x - 1 : 0;
            putWord(out, pos, static_cast<std::uint32_t>(std::max(c.topClip[x], c.topClip[previous])));
            putWord(out, pos, static_cast<std::uint32_t>(std::min(c.bottomClip[x], c.bottomClip[previous])));
        }
    }
}

void appendEncodedWords(const std::uint16_t* words, int count, std::uint16_t* out, int* pos) {
    for (int i = 0; words != nullptr && i < count; ++i)
        putWord(out, pos, words[i]);
}

float displayDelay(const ParamOwner* owner, int view) {
    return owner != nullptr && isViewSlot(view) ? owner->viewLevel[view] : 0.0f;
}

bool appendDisplaySize(Param& param, const ViewContext& view, const ViewRecordContext& record,
                       std::uint16_t* out, int* pos) {
    putWord(out, pos, static_cast<std::uint32_t>(record.width) & 0xFFFFu);
    putWord(out, pos, static_cast<std::uint32_t>(record.height) & 0xFFFFu);
    return record.width > 0 && param.isDisplayedInView(view.view) && view.encoder != nullptr;
}
