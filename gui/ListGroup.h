#pragma once
// A menu that edits a variable-length list: one row of widgets per item,
// each row led by a delete button, and an "Add item" button below the rows.
// The count, its limits and the moving of item values belong to the list
// parameter (PListManager); the group shows the rows and calls it, and keeps
// the buttons' state in step with it. Main thread only.

#include <memory>
#include <vector>

#include "gui/MenuBox.h"
#include "gui/ScrollableBox.h"
#include "gui/controls/Buttons.h"

class PListManager;

namespace gui {

class ListGroup : public MenuBox {
public:
    /// The delete button of one row.
    class DeleteButton : public ThickButton {
    public:
        DeleteButton(VisualController* parent, PListManager* list, std::int32_t row);
        void applyMetrics() override;
        void applyColours() override;
        bool onPress(EventWindow* window);

        PListManager* list;
        const std::int32_t row;

    private:
        ControlFunction<DeleteButton> pressAction{this, &DeleteButton::onPress};
    };

    ListGroup(VisualController* parent, Page* page, PListManager* list, Box* pageBox,
              bool hasHeaders, bool advanced);
    ~ListGroup() override;

    void applyMetrics() override;
    void applyColours() override;
    void setEnabled(bool on) override;
    void refreshState() override;
    void refreshValue() override { refreshButtons(); }
    void refreshChildren() override;

    /// -1: the delete column; an existing item column by index; any other
    /// index appends one new column.
    MenuColumn* column(int index, bool advanced);
    /// One more row: its delete button.
    void addRow();
    /// The add and delete buttons' inactive state and the delete buttons'
    /// visibility from the list's count, limits and editability.
    void refreshButtons();
    /// Appends an item at the end of the list.
    bool onAdd(EventWindow* window);

    bool hasHeaders;
    PListManager* list;
    std::unique_ptr<ScrollableBox> scroller;
    OverlayBox addArea;
    ThickButton addButton;
    std::vector<std::unique_ptr<DeleteButton>> deleteButtons;
    MenuColumn* deleteColumn = nullptr;

private:
    ControlFunction<ListGroup> addAction{this, &ListGroup::onAdd};
};

} // namespace gui
