#pragma once
// The login window: ID and password, connect and log in through the process-wide client,
// remember the credentials when asked, close 700 ms after success. Its layout scales with
// the window, which keeps the 560:460 aspect of its design.

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace server {

class LoginWindow : public QDialog {
public:
    // `title` and `optionIcon` may be null images (nothing is drawn for them).
    LoginWindow(QWidget* owner, QImage title, QImage optionIcon);

    float loginScale() const { return loginScale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void LayoutControls();
    void PressLogin();
    void ShowStatus(const QString& text);

    QImage title_;
    float loginScale_ = 1.0f;
    QRect lastGeometry_;
    bool adjusting_ = false;
    QLabel* idLabel_;
    QLineEdit* idEdit_;
    QCheckBox* saveIdBox_;
    QLabel* passwordLabel_;
    QLineEdit* passwordEdit_;
    QCheckBox* savePasswordBox_;
    QPushButton* loginButton_;
    QLabel* statusLabel_;
    QToolButton* optionsButton_;
};

// Decodes a picture from the current folder, else from the executable's folder, as
// premultiplied ARGB; a null image when neither has it.
QImage LoadLoginImage(const QString& fileName);

// Shows the modal login window over `owner` and returns when it is gone. Afterwards
// Client().userId() is negative unless a login succeeded.
void runLoginFlow(QWidget* owner);

}  // namespace server
