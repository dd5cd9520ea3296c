// Message boxes: the one way the toolkit and the programs show a message, visible to tests.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Button and icon choices (the values of the Windows MB_ flags).
enum : unsigned {
    MB_OK = 0x00000000u,
    MB_OKCANCEL = 0x00000001u,
    MB_YESNO = 0x00000004u,
    MB_ICONERROR = 0x00000010u,
    MB_ICONQUESTION = 0x00000020u,
    MB_ICONWARNING = 0x00000030u,
    MB_ICONINFORMATION = 0x00000040u,
};

// Answers (the Windows ID values).
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    QWidget* parent;
    QString text;
    QString caption;
    unsigned type;
};

// Shows a modal message box owned by `parent` (no icon unless `type` names one) and returns the
// answer. While a hook is installed, the hook gets the request and its result is the answer; no
// box appears.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type = MB_OK);

using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Installs `hook` for the scope's lifetime and restores the previous one afterwards.
class ScopedMessageBoxHook {
public:
    explicit ScopedMessageBoxHook(MessageBoxHook hook);
    ~ScopedMessageBoxHook();
    ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
    ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;

private:
    MessageBoxHook m_previous;
};

// The program's name: its executable's file name without extension (the caption of its boxes).
QString AfxGetAppName();
