// Text boxes, the active text box, the text entry field, the parameter text
// fields and labels, and the keypad: their fitting, highlights, caret and
// editing rules, with events sent through the window's own entry points.

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "gui/controls/ParamTextFields.h"
#include "params/PString.h"

namespace gui {
namespace {

using test::ControlsFixture;
using test::cps;
namespace HostKey = platform::HostKey;

// Sets up text boxes, entry fields and string parameters for tests that click, type and run
// frames. Positions are valid only after a frame, and a first click on an idle field starts the
// edit with its whole text selected, which many tests rely on or undo first.
class TextControls : public ControlsFixture {
protected:
    /// A plain field holding `text` (its committed text), `max` characters at most.
    TextEntryField* field(const std::string& text, int max = 40, bool overwrite = false) {
        // The constructor's second argument chooses the overwrite behaviour at full capacity, the
        // third a field with several lines.
        auto* f = place(std::make_unique<TextEntryField>(root, overwrite, false));
        f->setCapacity(max);
        // With false the line breaks in the text are kept; true would join the lines with spaces.
        f->setText(text, false);
        return f;
    }
    /// The point over the gap before character i of a field's text.
    static Loc at(const ActiveTextBox& b, std::int32_t i, std::int64_t dx = 0) {
        // Positions are relative to the text's origin. Half a line height puts the point in the
        // middle of the line, and dx moves it off the boundary into a character.
        const Loc o = b.getTextOrigin();
        const Loc& p = b.textContent().position(i);
        return Loc(o.x() + p.x() + dx, o.y() + p.y() + b.textContent().lineHeight() / 2);
    }
    // Each code point is narrowed to one char, so this is only meaningful for texts whose
    // characters fit in a byte.
    static std::string shown(const TextBox& b) {
        std::string s;
        for (std::uint32_t c : b.codePoints())
            s += static_cast<char>(c);
        return s;
    }
    // The part of the name before the bar, "Station", is what labels show.
    PString* string(int id, int maxLength, const char* value) {
        return add(new PString(&model, set.textBuffer(), id, maxLength, value, {}, {1, "S"},
                               {1, "K"}, {"Station|%s"}));
    }
};

// ---------------------------------------------------------------- text box

TEST_F(TextControls, AnEmptyTextBoxTakesNoRoomAndComesBackWithText) {
    auto* box =
        place(std::make_unique<ActiveTextBox>(root, 0, CodePoints{}, TextLayout::Whole, 0, -1));
    // A background alone does not keep the box visible: with no text it is hidden and its minimum
    // size is zero.
    box->setBackgroundColour(0xFF404040);
    frame();
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(box->getMinSize(), Dim(0, 0));
    box->setText("Level", false);
    frame();
    EXPECT_FALSE(box->isHidden());
    EXPECT_GT(box->getMinSize().x(), 0);
    box->setText("", false);
    frame();
    EXPECT_TRUE(box->isHidden());
}

TEST_F(TextControls, ElidedTextsKeepTheirFirstCharactersAndFullyElidedOnesShrinkToTheEllipsis) {
    // These boxes live on the stack and take no part in the window's frames, so the loop below
    // applies metrics and lays them out by hand.
    TextBox elided(root, 0, toCodePoints("Compressor"), TextLayout::Elided, 5, -1);
    TextBox fully(root, 0, toCodePoints("Compressor"), TextLayout::FullyElided, 5, -1);
    TextBox shortText(root, 0, toCodePoints("Comp"), TextLayout::Elided, 5, -1);
    for (TextBox* b : {&elided, &fully, &shortText}) {
        b->applyMetrics();
        b->markLayoutDirty(true, true, true);
        b->layout(Dim(1, 40)); // far too narrow
    }
    const std::int64_t ellipsis = elided.textContent().ellipsisWidth();
    TextBox five(root, 0, toCodePoints("Compr"), TextLayout::Whole, 0, -1);
    five.applyMetrics();
    // The minimum is the width of the first five characters plus the ellipsis. The separate box
    // holding "Compr" supplies the first part, so the check does not depend on the font.
    EXPECT_EQ(elided.minimumSize().x(), five.minimumSize().x() + ellipsis);
    EXPECT_EQ(elided.textContent().text(), toCodePoints("Compr..."));
    EXPECT_TRUE(elided.overflowed());
    // In the fully elided layout the 5 passed to the constructor does not hold any characters
    // back: the box may shrink to the ellipsis alone.
    EXPECT_EQ(fully.minimumSize().x(), ellipsis);
    EXPECT_EQ(fully.getLayoutSize(), fully.minimumSize());
    EXPECT_EQ(shortText.textContent().text(), toCodePoints("Comp")) << "5 or fewer are never cut";
}

// Ranges are half open. In "ab-cd" the hyphen belongs to the first word, {0, 3}, but is a run of
// its own, {2, 3}; a line feed is treated the same way. A leading space yields an empty word {0,
// 0} and no run, while trailing spaces yield a run and no word. The single space inside "foo bar"
// is in neither list.
TEST_F(TextControls, BreakListsEndWordsAfterHyphensAndAtLineFeeds) {
    struct Case {
        const char* text;
        IndexRanges words;
        IndexRanges runs;
    } cases[] = {
        {"ab-cd", {{0, 3}, {3, 5}}, {{0, 2}, {2, 3}, {3, 5}}},
        {"a\nb", {{0, 2}, {2, 3}}, {{0, 1}, {1, 2}, {2, 3}}},
        {" x", {{0, 0}, {1, 2}}, {{1, 2}}},
        {"foo bar", {{0, 3}, {4, 7}}, {{0, 3}, {4, 7}}},
        {"ab  ", {{0, 2}}, {{0, 2}, {2, 4}}},
    };
    for (const Case& c : cases) {
        TextBox b(root, 0, toCodePoints(c.text), TextLayout::Wrapped, 0, -1);
        EXPECT_EQ(b.wordList(), c.words) << c.text;
        EXPECT_EQ(b.runList(), c.runs) << c.text;
    }
    // A wrapped box can break between words, so its minimum width is that of "narrowest" and not
    // of the whole text.
    TextBox wrapped(root, 0, toCodePoints("wide narrowest"), TextLayout::Wrapped, 0, -1);
    wrapped.applyMetrics();
    TextBox word(root, 0, toCodePoints("narrowest"), TextLayout::Whole, 0, -1);
    word.applyMetrics();
    EXPECT_EQ(wrapped.minimumSize().x(), word.minimumSize().x()) << "the widest word";
    EXPECT_FALSE(wrapped.hasHoverBubble());
}

TEST_F(TextControls, OverlappingAndTouchingHighlightsMergeButTheSelectionStaysApart) {
    ActiveTextBox b(root, 0, toCodePoints("0123456789abcdef"), TextLayout::Whole, 0, -1);
    b.addHighlight(2, 5);
    // {2, 5} and {4, 9} overlap and become {2, 9}.
    b.addHighlight(4, 9);
    EXPECT_EQ(b.highlights(), (IndexRanges{{2, 9}}));
    b.addHighlight(11, 13);
    // The ranges share only their end points with {2, 9} and {11, 13}, yet touching is enough: all
    // three become {2, 13}.
    b.addHighlight(9, 11); // touches both
    EXPECT_EQ(b.highlights(), (IndexRanges{{2, 13}}));
    // The ends may come in either order; the range is reported with the smaller index first.
    b.setSelection(5, 2);
    EXPECT_EQ(b.selectionRange(), std::make_pair(2, 5));
    // The three entries are the merged {2, 13}, the selection {2, 5} lying inside it, and the new
    // {14, 15}.
    b.addHighlight(14, 15);
    EXPECT_EQ(b.highlights().size(), 3u) << "the selection never merges";
    // Only the highlights go. The selection stays in the list until it is itself set to an empty
    // range, as below.
    b.clearHighlights();
    EXPECT_EQ(b.highlights(), (IndexRanges{{2, 5}}));
    b.setSelection(3, 3);
    EXPECT_FALSE(b.hasSelection());
    EXPECT_TRUE(b.highlights().empty());
}

TEST_F(TextControls, TextReplacementJoinsTrimsAndCaps) {
    // Counts two hooks separately: onTextSet() comes with every replacement, textChanged() only
    // when the text differs.
    struct Counting : ActiveTextBox {
        using ActiveTextBox::ActiveTextBox;
        void onTextSet() override { ++sets; }
        void textChanged() override {
            ++changes;
            // The base must still run, since this override only adds the counting.
            ActiveTextBox::textChanged();
        }
        int sets = 0, changes = 0;
    };
    Counting b(root, 0, CodePoints{}, TextLayout::Clipped, 0, -1);
    // Joining turns the inner line feed into a space, and the trailing one is trimmed, not turned
    // into a second space.
    b.setText("a\nb\n", true);
    EXPECT_EQ(b.codePoints(), toCodePoints("a b"));
    // Trailing white space is trimmed even when lines are not joined.
    b.setText("x \t\n", false);
    EXPECT_EQ(b.codePoints(), toCodePoints("x"));
    // The replacements above have already raised both counters.
    b.sets = b.changes = 0;
    b.setText("x", false);
    EXPECT_EQ(b.sets, 1);
    EXPECT_EQ(b.changes, 0) << "the same text is not laid out again";
    const std::string huge(9000, 'q');
    // Texts are capped at 8192 characters, so 808 of the 9000 are dropped.
    b.updateText(huge.c_str());
    EXPECT_EQ(b.codePoints().size(), 8192u);
    // A shorter text after a long one must leave nothing of the earlier text behind.
    b.updateText("abc");
    EXPECT_EQ(b.codePoints(), toCodePoints("abc"));
    b.setOpacity(0.5f);
    b.setTextColour(0xFFFFFFFF);
    // The top byte is the alpha: 255 at half opacity is 127.5, cut down to 127.
    EXPECT_EQ(b.effectiveTextColour() >> 24, 127u);
}

TEST_F(TextControls, TheCaretDrawsAtTheLeftEdgeAtIndexZeroAndBeforeLaterBoundaries) {
    TextEntryField* f = field("abc");
    frame();
    click(*f);
    f->setCaret(0, true);
    frame();
    const std::int64_t w = f->caretRectangle().x1() - f->caretRectangle().x0();
    // At index 0 the caret starts at the text's origin instead of reaching left of it.
    EXPECT_EQ(f->caretRectangle().x0(), f->getTextOrigin().x());
    f->setCaret(2, true);
    // At later boundaries the caret's right edge lies on the boundary, so its left edge is one
    // caret width before it. No frame runs after setCaret(), so the rectangle must already be
    // current.
    EXPECT_EQ(f->caretRectangle().x0(), at(*f, 2).x() - w);
    // A click right of a single line's end gives the length.
    EXPECT_EQ(f->indexAtPoint(Loc(at(*f, 3).x() + 40, at(*f, 0).y())), 3);
}

TEST_F(TextControls, TheBubbleShowsTheWholeTextOfACutLabelWhileThePointerRestsOnIt) {
    auto* label = place(std::make_unique<TextBox>(root, 0, toCodePoints("A rather long caption"),
                                                  TextLayout::Elided, 2, -1));
    label->setPreferredSize(0, 60);
    auto* fits =
        place(std::make_unique<TextBox>(root, 0, toCodePoints("Short"), TextLayout::Elided, 2, -1));
    frame();
    // Without a cut text the bubble would have no reason to show, and the checks below would prove
    // nothing.
    ASSERT_TRUE(label->overflowed());
    TextFloater& bubble = *root->floater;
    EXPECT_TRUE(bubble.isHidden());
    pointerTo(centreOf(*label));
    frame();
    EXPECT_EQ(bubble.owner, label);
    EXPECT_FALSE(bubble.isHidden());
    EXPECT_EQ(bubble.codePoints(), toCodePoints("A rather long caption"));
    pointerTo(centreOf(*fits));
    frame();
    // The owner follows the hovered box even when no bubble is needed; whether the bubble shows
    // depends on the text being cut.
    EXPECT_EQ(bubble.owner, fits);
    EXPECT_TRUE(bubble.isHidden()) << "a text that fits needs no bubble";

    // The bubble leaves with the pointer: onto the empty window below the
    // labels, and out of the window.
    const Loc below(centreOf(*label).x(),
                    fits->getPosition().y() + fits->getSize().y() + 40);
    for (const bool outOfWindow : {false, true}) {
        SCOPED_TRACE(outOfWindow ? "out of the window" : "below the labels");
        // Each pass hovers the label again, because the previous way of leaving has cleared the
        // owner.
        pointerTo(centreOf(*label));
        frame();
        ASSERT_FALSE(bubble.isHidden());
        if (outOfWindow)
            static_cast<platform::HostEvents&>(*window).hostPointerCrossed(false);
        else
            pointerTo(below);
        frame();
        EXPECT_TRUE(bubble.isHidden());
        EXPECT_EQ(bubble.owner, nullptr);
    }
}

// ---------------------------------------------------------------- entry field

TEST_F(TextControls, ClicksCycleFromTheWholeTextThroughCaretWordAndLine) {
    TextEntryField* f = field("ab cd");
    frame();
    // The click that starts the edit selects everything and puts the caret at the end, index 5.
    click(*f);
    EXPECT_EQ(f->caret(), 5);
    EXPECT_EQ(f->selectionRange(), std::make_pair(0, 5));
    // One pixel right of the boundary is still nearest to index 1, and it lies on the "b", so the
    // next click finds the word "ab".
    const Loc onB = at(*f, 1, 1);
    click(onB);
    EXPECT_EQ(f->caret(), 1);
    EXPECT_FALSE(f->hasSelection());
    // Repeated clicks on the same spot move on from caret to word, {0, 2}, then to the line, {0,
    // 5}, and the fourth starts over with the caret.
    click(onB);
    EXPECT_EQ(f->selectionRange(), std::make_pair(0, 2));
    click(onB);
    EXPECT_EQ(f->selectionRange(), std::make_pair(0, 5));
    click(onB);
    EXPECT_FALSE(f->hasSelection());
    EXPECT_EQ(f->caret(), 1);
}

TEST_F(TextControls, ShiftArrowsGrowAndShrinkTheSelectionThroughTheWindowKeys) {
    TextEntryField* f = field("abcdef");
    frame();
    click(*f);
    // Drops the selection made by the click; otherwise the Shift arrows would not start from a
    // plain caret at 2.
    f->setSelection(0, 0);
    f->setCaret(2, true);
    modifiers(true, false);
    key(HostKey::Right);
    key(HostKey::Right);
    EXPECT_EQ(f->selectionRange(), std::make_pair(2, 4));
    // The selection is anchored at 2, so moving the caret back from 4 to 3 shrinks it instead of
    // growing it on the left.
    key(HostKey::Left);
    EXPECT_EQ(f->selectionRange(), std::make_pair(2, 3));
    modifiers(false, false);
    // With a selection present, a plain Right only collapses it to its end: the caret stays at 3
    // and does not move on to 4.
    key(HostKey::Right);
    EXPECT_FALSE(f->hasSelection());
    EXPECT_EQ(f->caret(), 3);
}

TEST_F(TextControls, AMultiLineFieldMovesBetweenLinesKeepingTheColumnAndBreaksOnShiftReturn) {
    auto* f = place(std::make_unique<TextEntryField>(root, false, true));
    f->setCapacity(40);
    f->setText(std::string("abc\nd\nefgh"), false);
    frame();
    click(*f);
    f->setSelection(0, 0);
    // The lines start at 0, 4 and 6, so index 9 is column 3 of the last line. "d" ends at 5, which
    // limits the first move; the second reaches column 3 of "abc", index 3, because the short line
    // did not change the remembered column.
    f->setCaret(9, true); // after "efg"
    key(HostKey::Up);
    EXPECT_EQ(f->caret(), 5) << "the short middle line ends the move";
    key(HostKey::Up);
    EXPECT_EQ(f->caret(), 3) << "the column is kept from where the moves began";
    key(HostKey::Down);
    key(HostKey::Down);
    EXPECT_EQ(f->caret(), 9);
    key(HostKey::Down);
    EXPECT_EQ(f->caret(), 9) << "the last line has no next";
    // Shift makes Return insert a line break at the caret, before the "h", instead of committing
    // the edit.
    modifiers(true, false);
    key(HostKey::Return);
    modifiers(false, false);
    EXPECT_TRUE(f->isEditing());
    EXPECT_EQ(shown(*f), "abc\nd\nefg\nh");
}

TEST_F(TextControls, ADragSelectsFromWhereThePressWas) {
    TextEntryField* f = field("abcdef");
    frame();
    // The field has to be in an edit already, since the click that starts one selects the whole
    // text.
    click(*f); // editing
    press(at(*f, 1));
    pointerTo(at(*f, 4));
    EXPECT_EQ(f->selectionRange(), std::make_pair(1, 4));
    EXPECT_EQ(f->caret(), 4);
    release(at(*f, 4));
    EXPECT_EQ(f->selectionRange(), std::make_pair(1, 4))
        << "the release keeps what the drag selected";
}

TEST_F(TextControls, CtrlBackspaceDeletesTheWordBeforeTheCaretThroughTheWindow) {
    TextEntryField* f = field("foo bar");
    frame();
    click(*f);
    key(HostKey::End); // clears the selection, caret at the end
    EXPECT_EQ(f->caret(), 7);
    modifiers(false, true);
    // Only "bar" goes: the deletion stops at the word's start, index 4, and the space before it
    // stays.
    key(HostKey::Backspace);
    modifiers(false, false);
    EXPECT_EQ(shown(*f), "foo ");
    EXPECT_EQ(f->caret(), 4);
}

TEST_F(TextControls, EscapeRestoresTheCommittedTextAndReturnCommits) {
    TextEntryField* f = field("one");
    frame();
    EXPECT_FALSE(f->onCancel(window.get())) << "Escape while idle is left to others";
    click(*f);
    // The click selected "one", so the typed characters replace it. Escape then has to bring the
    // committed text back.
    type(cps("two"));
    EXPECT_EQ(shown(*f), "two");
    key(HostKey::Escape);
    EXPECT_FALSE(f->isEditing());
    EXPECT_EQ(shown(*f), "one");
    click(*f);
    type(cps("three"));
    key(HostKey::Return);
    EXPECT_FALSE(f->isEditing());
    // The commit is checked on the committed text and not on the shown one, as Escape in a later
    // edit would return to it.
    EXPECT_EQ(f->committedText(), toCodePoints("three"));
    // Idle and not under the pointer, Return is left to other widgets.
    pointerTo(Loc(900, 900));
    EXPECT_FALSE(f->onReturn(window.get()));
    EXPECT_EQ(activeTextBox(), nullptr);
}

TEST_F(TextControls, FullFieldsIgnoreOrPushOutCharactersAndCapacityZeroTakesNone) {
    TextEntryField* plainFull = field("abcd", 4);
    TextEntryField* overwrite = field("abcd", 4, true);
    TextEntryField* none = field("set", 0);
    frame();
    for (TextEntryField* f : {plainFull, overwrite}) {
        click(*f);
        f->setSelection(0, 0);
        f->setCaret(1, true);
        // Both fields are full with the caret at 1. The plain one ignores the X, while the other
        // inserts it and drops the last character: "abcd" becomes "aXbc", so the "b" under the
        // caret is not replaced.
        type(cps("X"));
        key(HostKey::Return);
    }
    EXPECT_EQ(shown(*plainFull), "abcd");
    EXPECT_EQ(shown(*overwrite), "aXbc") << "the last character is pushed out";
    click(*overwrite);
    // The selection goes first, which makes room: "Y" is alone in the field and the "Z" follows it
    // without pushing anything out.
    type(cps("Y")); // replaces the selection
    key(HostKey::End);
    type(cps("Z"));
    EXPECT_EQ(shown(*overwrite), "YZ");
    key(HostKey::Return);
    click(*none);
    // At capacity zero the typed characters are not taken, yet the field ends up empty, and Return
    // commits that empty text.
    type(cps("xyz"));
    EXPECT_EQ(shown(*none), "");
    key(HostKey::Return);
    EXPECT_EQ(shown(*none), "") << "the emptied edit was committed";
}

TEST_F(TextControls, PasteTurnsReturnsIntoLineBreaksAndPasswordsRefuseCopy) {
    TextEntryField* f = field("");
    frame();
    click(*f);
    // A return followed by a line feed counts as one break and a lone return as another, which
    // gives five characters with the caret behind the last.
    host.clipboard = "a\r\nb\rc";
    modifiers(false, true);
    key(HostKey::V);
    modifiers(false, false);
    EXPECT_EQ(f->codePoints(), (CodePoints{'a', 10, 'b', 10, 'c'}));
    EXPECT_EQ(f->caret(), 5);

    modifiers(false, true);
    key(HostKey::A);
    key(HostKey::C);
    modifiers(false, false);
    // What goes back to the clipboard holds plain line feeds, not the returns that were pasted.
    EXPECT_EQ(host.clipboard, std::optional<std::string>("a\nb\nc"));
    // Turned on in the middle of the edit with everything still selected, so a cut would have had
    // text to remove. The length check below shows that it removed none.
    f->password = true;
    host.clipboard = "kept";
    EXPECT_FALSE(f->onCopy(window.get()));
    EXPECT_FALSE(f->onCut(window.get()));
    EXPECT_EQ(host.clipboard, std::optional<std::string>("kept"));
    EXPECT_EQ(f->codePoints().size(), 5u);
}

TEST_F(TextControls, APressElsewhereCommitsTheRunningEdit) {
    TextEntryField* f = field("old");
    frame();
    click(*f);
    type(cps("new"));
    // A point away from the field: the press alone ends the edit and keeps what was typed, with no
    // Return.
    click(Loc(900, 900));
    EXPECT_FALSE(f->isEditing());
    EXPECT_EQ(f->committedText(), toCodePoints("new"));
}

// ---------------------------------------------------------------- parameter fields

TEST_F(TextControls, AParameterFieldEditsTheValueAndShowsWhatTheParameterStored) {
    PString* p = string(700, 20, "Radio One");
    auto* tf = place(std::make_unique<TextField<PString>>(root, p, true, true));
    frame();
    EXPECT_EQ(shown(tf->entry), "Radio One");
    EXPECT_EQ(shown(*tf->labelBox()), "Station");
    click(tf->entry);
    EXPECT_TRUE(tf->entry.isEditing());
    // The byte 0xB5 is a single character outside ASCII. It must reach the parameter as that same
    // byte and not as a longer encoding.
    type(cps("K\xB5s"));
    key(HostKey::Return);
    EXPECT_STREQ(p->getValue(5), "K\xB5s") << "typed ISO 8859-1 characters are stored as bytes";
    EXPECT_EQ(shown(tf->entry), "K\xB5s");

    // A value changed elsewhere (a load, the web) shows in the next frame.
    p->setValue(const_cast<char*>("Elsewhere"));
    // The field does not watch the parameter; it picks the new value up during a frame, so the old
    // text still stands here.
    EXPECT_EQ(shown(tf->entry), "K\xB5s");
    frame();
    EXPECT_EQ(shown(tf->entry), "Elsewhere");
}

TEST_F(TextControls, RefusedTextsKeepTheOldValueOrTheEditOpen) {
    // Refuses at two stages. acceptsText() is the field's check before the commit, and a false
    // keeps the edit open. setFromText() is the store itself, and a false there ends the edit with
    // the old value shown.
    struct Picky : PString {
        using PString::PString;
        bool acceptsText(const char* t) override { return std::string(t) != "bad"; }
        bool setFromText(const char* t) override {
            return std::string(t).find('x') == std::string::npos && PString::setFromText(t);
        }
    };
    auto* p = add(
        new Picky(&model, set.textBuffer(), 701, 20, "good", {}, {1, "S"}, {1, "K"}, {"Code|%s"}));
    auto* tf = place(std::make_unique<TextField<PString>>(root, p, true, false));
    frame();
    click(tf->entry);
    // "box" passes acceptsText() and fails only in setFromText(), because of its "x".
    type(cps("box"));
    key(HostKey::Return);
    EXPECT_FALSE(tf->entry.isEditing());
    EXPECT_EQ(shown(tf->entry), "good") << "the parameter refused it: the old value shows";
    click(tf->entry);
    type(cps("bad"));
    key(HostKey::Return);
    EXPECT_TRUE(tf->entry.isEditing()) << "a text the field refuses keeps the edit open";
    EXPECT_TRUE(tf->entry.isRejected());
    EXPECT_EQ(tf->entry.effectiveTextColour(), paletteColour(tf->entry, PaletteEntry::alarm));
    // The rejected state belongs to the text as it was refused, so any change to that text ends
    // it.
    type(cps("!"));
    EXPECT_FALSE(tf->entry.isRejected()) << "a change clears the rejected look";
    key(HostKey::Escape);
    EXPECT_STREQ(p->getValue(5), "good");
}

TEST_F(TextControls, APasswordShowsBulletsAndRefusesCopyAndCut) {
    PString* p = string(702, 20, "secret");
    p->password = true;
    auto* tf = place(std::make_unique<TextField<PString>>(root, p, true, false));
    frame();
    EXPECT_TRUE(tf->entry.textContent().isMasked());
    // One mask character stands for the six of "secret", so the display does not give the length
    // away.
    EXPECT_EQ(shown(tf->entry), "*");
    click(tf->entry);
    EXPECT_EQ(tf->entry.codePoints(), CodePoints{}) << "an edit never starts from the clear text";
    type(cps("hidden"));
    modifiers(false, true);
    key(HostKey::A);
    host.clipboard = "kept";
    // Copy and cut are refused although everything is selected. Return then stores "hidden" in
    // full, which shows that the cut deleted nothing either.
    key(HostKey::C);
    key(HostKey::X);
    modifiers(false, false);
    EXPECT_EQ(host.clipboard, std::optional<std::string>("kept"));
    key(HostKey::Return);
    EXPECT_STREQ(p->getValue(5), "hidden");
}

TEST_F(TextControls, UnavailableAndReadOnlyParameterFields) {
    PString* p = string(703, 20, "fixed");
    PString* head = string(704, 20, "");
    // Passed as the field's last argument, this second parameter governs the label, while the
    // field's own parameter governs the entry.
    auto* tf = place(std::make_unique<TextField<PString>>(root, p, true, true, head));
    frame();
    // Only the label greys, as the entry's own parameter is still available.
    head->setAvailable(false);
    frame();
    EXPECT_NE(tf->labelBox()->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_EQ(tf->entry.getStyleFlags() & StyleFlag::Unavailable, 0u);
    p->setAvailable(false);
    frame();
    EXPECT_NE(tf->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_NE(tf->entry.getStyleFlags() & StyleFlag::Unavailable, 0u);

    p->setAvailable(true);
    p->setEditable(false);
    frame();
    EXPECT_FALSE(tf->entry.isEnabled());
    click(tf->entry);
    // Disabled here means that the text cannot be changed. The click still opens the field and
    // selects the text, which is why Ctrl+C below copies all of "fixed".
    EXPECT_TRUE(tf->entry.isEditing()) << "it can still be selected and copied";
    type(cps("typed"));
    EXPECT_EQ(shown(tf->entry), "fixed");
    modifiers(false, true);
    key(HostKey::C);
    modifiers(false, false);
    EXPECT_EQ(host.clipboard, std::optional<std::string>("fixed"));
}

TEST_F(TextControls, ALabelShowsTheParameterNameAndGreysWithIt) {
    PString* p = string(705, 20, "x");
    auto* label = place(std::make_unique<ParamLabel>(root, 0, true, false));
    label->setParam(p);
    // Both parameters are named "Station", so the shown text cannot tell them apart. The proof
    // that the first binding holds comes below: only p becomes unavailable, and the label greys
    // with it.
    label->setParam(string(706, 20, "y")); // binds once
    auto* fixed = place(std::make_unique<StaticText>(root, 0, p));
    frame();
    EXPECT_EQ(shown(*label), "Station");
    EXPECT_EQ(shown(*fixed), "Station");
    p->setAvailable(false);
    p->setVisibleFlag(false);
    frame();
    EXPECT_NE(label->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_NE(fixed->getStyleFlags() & StyleFlag::Unavailable, 0u);
    // The label follows both the availability and the visibility of its parameter; the static text
    // follows only the availability.
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(fixed->isHidden()) << "a static text ignores the visibility";
}

TEST_F(TextControls, AHashWithFieldStoresItsTextThroughTheConversionBuffer) {
    PString* p = string(707, 100, "");
    p->hashWith = 12;
    auto* tf = place(std::make_unique<TextField<PString>>(root, p, true, false));
    frame();
    click(tf->entry);
    // The parameter allows 100 characters, so the cut from 70 to 64 comes from the conversion and
    // not from the parameter's length.
    type(cps(std::string(70, 'k')));
    key(HostKey::Return);
    EXPECT_EQ(std::string(p->getValue(5)), std::string(64, 'k')) << "64 bytes and the terminator";
}

// ---------------------------------------------------------------- keypad

TEST_F(TextControls, TheKeypadTypesIntoTheFieldItServesAndFollowsAClick) {
    PString* a = string(710, 10, "");
    PString* b = string(711, 10, "");
    Keypad& pad = *root->keypad;
    auto* first = place(std::make_unique<TextField<PString>>(root, a, true, false));
    auto* second = place(std::make_unique<TextField<PString>>(root, b, true, false));
    // One keypad serves both fields. It types into whichever is being edited, and target() names
    // that entry.
    first->setKeypad(&pad);
    second->setKeypad(&pad);
    root->column.addChild(&pad);
    frame();
    // The keypad stays hidden until a field that uses it is being edited.
    EXPECT_TRUE(pad.isHidden());
    click(first->entry);
    frame();
    EXPECT_FALSE(pad.isHidden());
    EXPECT_EQ(pad.target(), &first->entry);
    for (std::uint32_t glyph : {std::uint32_t{'1'}, std::uint32_t{'.'}, std::uint32_t{'5'}})
        click(*pad.keyFor(glyph));
    EXPECT_EQ(shown(first->entry), "1.5");
    EXPECT_TRUE(first->entry.isEditing()) << "presses on the keypad do not end the edit";
    // Two pixels inside the corner is the pad's own background, not a key. The pad must take this
    // press too, as a press elsewhere would commit the edit.
    pointerTo(Loc(pad.getPosition().x() + 2, pad.getPosition().y() + 2));
    EXPECT_TRUE(window->dispatchPointerEvent(EventKind::LeftPress))
        << "the pad's background takes it";
    window->dispatchPointerEvent(EventKind::LeftRelease);

    // The click commits the first field and moves the pad over to the second, so the pad stays
    // visible throughout.
    click(second->entry);
    frame();
    EXPECT_EQ(pad.target(), &second->entry);
    EXPECT_FALSE(pad.isHidden());
    EXPECT_STREQ(a->getValue(5), "1.5") << "the click into the second field committed the first";
    click(*pad.keyFor('7'));
    // Cancelling drops the 7, restores the empty text and hides the keypad with the end of the
    // edit.
    click(*pad.cancelKey);
    frame();
    EXPECT_EQ(shown(second->entry), "");
    EXPECT_TRUE(pad.isHidden());

    click(second->entry);
    frame();
    click(*pad.keyFor('4'));
    // The backspace removes the 4, so only the 2 that follows is stored.
    click(*pad.keyFor(0xF55A)); // backspace
    click(*pad.keyFor('2'));
    click(*pad.acceptKey);
    frame();
    EXPECT_STREQ(b->getValue(5), "2");
    EXPECT_TRUE(pad.isHidden());
    // With no edit running the keys have no target, and clicking them must neither fail nor change
    // the stored "2".
    for (const auto& k : pad.allKeys())
        click(*k); // nothing to type into: nothing happens
    EXPECT_STREQ(b->getValue(5), "2");
}

} // namespace
} // namespace gui
