#pragma once
// The small window that names a group and chooses its colour ("Create Group" / "Edit Group").

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace volume::ui {

struct GroupDialogRequest {
    bool editing = false;
    std::string name;             // shown in the name field
    std::vector<int> offered;     // palette indices offered, ascending
    int chosen = -1;              // preselected palette index (must be offered, else the first)
    // Called on Confirm with a non-empty name.
    std::function<void(const std::string& name, int colorIndex)> confirm;
    std::function<void()> closed;  // after the dialog has closed, whatever the outcome
};

class GroupDialog : public QWidget {
public:
    explicit GroupDialog(GroupDialogRequest request, QWidget* owner = nullptr);
    int ChosenColour() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void Confirm();
    GroupDialogRequest request_;
    QLineEdit* nameEdit_;
    int chosen_;
};

// Opens the dialog, or brings the open one to the front.
GroupDialog* OpenGroupDialog(GroupDialogRequest request, QWidget* owner = nullptr);
// The mask-group form: create (editing false) or edit the selected group.
GroupDialog* OpenMaskGroupDialog(bool editing, QWidget* owner, std::function<void()> closed);

}  // namespace volume::ui
