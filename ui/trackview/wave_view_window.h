// The wave view's document window: the frame's content with the view's own
// toolbar (26 pixels high) and the inner view below it. At most one exists;
// closing it ends the track document, after the usual refusals while audio
// is recorded or opened and the question whether to save.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

namespace cx {

class ButtonBarWidget;
class WaveViewCanvas;
struct RenderState;

enum class ViewSaveAnswer { Yes, No, Cancel };

// What the window needs of the program around it.
struct WaveViewWindowHooks {
    // Sends a command to the main frame; true when the command ran and
    // reported success (for Save: its file was written).
    std::function<bool(int id)> sendCommand;
    // Saves the document for Yes to the question as the window closes; true
    // when its file was written. Empty: the Save command goes to the frame.
    std::function<bool()> saveAsClosing;
    // Asks Yes, No or Cancel with the text over the main window.
    std::function<ViewSaveAnswer(const std::string& text)> askToSave;
    // Brings the window forward in the frame's document area.
    std::function<void()> activate;
    // Whether the notation and the guitar-tab programs are installed.
    bool engraviaInstalled = false;
    bool fretlabInstalled = false;
};

class WaveViewWindow : public QWidget {
    Q_OBJECT
public:
    // The toolbar and the view draw with rs.
    WaveViewWindow(RenderState& rs, WaveViewWindowHooks hooks, QWidget* parent = nullptr);
    ~WaveViewWindow() override;

    WaveViewCanvas* canvas() const { return canvas_; }
    // The view's own button bar (4130 Transcription ... 29 Transpose).
    ButtonBarWidget* toolbar() const { return toolbar_; }

    // Asks the window to close with a question of the string table (0: "Would
    // you like to save your Cantorixon composition?"); false when it stays.
    bool closeWithQuestion(int questionId);
    // True from an accepted close until the window is gone.
    bool isClosing() const { return closing_; }
    // Refreshes the pressed mode and layout buttons and the greyed ones.
    void refreshToolbar();
    // The window has its place in the frame: from now on its size sets the
    // view's (the sizes it passes through while it is being placed, or while
    // it is hidden, do not shrink the track pane).
    void setPlaced();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    // What a change of the window's size does to the view.
    void applySize();

    WaveViewWindowHooks hooks_;
    ButtonBarWidget* toolbar_ = nullptr;
    WaveViewCanvas* canvas_ = nullptr;
    int questionId_ = 0;
    bool closing_ = false;
    bool placed_ = false;
    QSize appliedSize_;  // the size the view last took
};

}  // namespace cx
