// CColorButton's click actions and extras: attached menu, link, sounds, cursor and tooltip.
#include "support/button_fixture.h"
#include "support/url_catcher.h"

#include "toolkit/draw/command_event.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>

namespace {

// Records the command events posted to it.
class CommandSink : public QObject {
public:
    // Both vectors grow in the same step, so ids[i] and codes[i] describe the same event, and
    // comparing a whole vector also checks how many commands arrived.
    std::vector<uint16_t> ids;
    std::vector<uint16_t> codes;

protected:
    bool event(QEvent* e) override {
        // The type is compared first because static_cast checks nothing: any other event reaching
        // this object would be read as a command.
        if (e->type() == CCommandEvent::EventType()) {
            const auto* command = static_cast<CCommandEvent*>(e);
            ids.push_back(command->GetID());
            codes.push_back(command->GetCode());
            return true;
        }
        return QObject::event(e);
    }
};

// Calls a function on any event of one type.
class NotifySink : public QObject {
public:
    // With the default None and an empty function the sink handles nothing. A test has to set both
    // fields before the button can reach it.
    QEvent::Type type = QEvent::None;
    std::function<void(CMenuNotifyEvent*)> onNotify;

protected:
    bool event(QEvent* e) override {
        // The function is tested as well as the type, since calling an empty std::function throws.
        if (e->type() == type && onNotify) {
            onNotify(static_cast<CMenuNotifyEvent*>(e));
            return true;
        }
        return QObject::event(e);
    }
};

// Runs action on the open pop-up menu as soon as there is one.
void OnPopup(const std::function<void(QMenu*)>& action) {
    // A click that opens the menu does not return until the menu is closed, so a test cannot act
    // on the menu after the click. It calls this first, and the timer does the work from inside
    // the menu's event loop. Polling goes on until a menu appears, so use it only ahead of a click
    // that opens one.
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The action is captured by value because this function returns long before the first tick.
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopping comes before the action, which may process events itself; another tick
            // would otherwise run it a second time. deleteLater is used because the timer is still
            // emitting its own signal here.
            timer->stop();
            timer->deleteLater();
            action(menu);
        }
    });
    timer->start();
}

// Gives each test an 80 x 30 button at (20, 20) in a shown window. The window is the button's
// parent and deletes it, so tests never do.
class Actions : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        button = new ProbeButton(window.get());
        Prepare(*button, 80, 30);
        button->setText("Act");
        button->move(20, 20);
        ShowAndSettle();
    }
    QMenu* MakeMenu() {
        auto* menu = new QMenu;
        // The action's data is the command id: choosing "second" has to deliver 102 to the target.
        menu->addAction("first")->setData(101);
        menu->addAction("second")->setData(102);
        return menu;
    }
    ProbeButton* button = nullptr;
};

TEST_F(Actions, ChosenCommandIsPostedNotSent) {
    CommandSink target;
    button->SetMenu(MakeMenu(), &target);
    bool pressedWhileOpen = false;
    QPoint menuAt;
    // The locals are captured by reference, which works because the click below returns only after
    // the menu has closed, while they are still alive.
    OnPopup([&](QMenu* menu) {
        pressedWhileOpen = button->IsMenuOpen();
        // The position is noted now and compared after the click, when the menu is no longer on
        // screen.
        menuAt = menu->pos();
        // The menu opens with no entry selected, so the first Down selects "first" and the next
        // one "second"; Return then triggers id 102.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(pressedWhileOpen);
    // The menu's top left corner meets the button's bottom left corner.
    EXPECT_EQ(menuAt, button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_TRUE(target.ids.empty()); // posted: not there before the event loop runs
    // One pass of the event loop delivers the posted command. The comparisons below then require
    // exactly one, with id 102 and code 0.
    QApplication::processEvents();
    EXPECT_EQ(target.ids, std::vector<uint16_t>{102});
    EXPECT_EQ(target.codes, std::vector<uint16_t>{0});
}

TEST_F(Actions, DismissedMenuPostsNothing) {
    CommandSink target;
    button->SetMenu(MakeMenu(), &target);
    OnPopup([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    QTest::mouseClick(button, Qt::LeftButton);
    // Events are processed before the check, since a wrongly posted command would still be waiting
    // in the queue and the empty list would prove nothing.
    QApplication::processEvents();
    EXPECT_TRUE(target.ids.empty());
    EXPECT_FALSE(button->IsMenuOpen());
}

TEST_F(Actions, OpenMenuIsDrawnPressed) {
    CommandSink target;
    button->SetMenu(MakeMenu(), &target);
    COLORREF fill = 0;
    OnPopup([&](QMenu* menu) {
        // The item state passed is 0, so the pressed look can come only from the button knowing
        // that its menu is open. The pixel is halfway across and 3 rows down, away from the
        // caption in the middle.
        fill = PixelAt(Render(*button, 0, 80, 30), 40, 3);
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(fill, fixed::kHotBack);
    // The same call after closing gives the normal fill again, which shows that the open state was
    // the only difference.
    EXPECT_EQ(PixelAt(Render(*button, 0, 80, 30), 40, 3), fixed::kNormalBack);
}

TEST_F(Actions, NotificationIsSentAndReturnsBeforeTheMenuOpens) {
    CommandSink target;
    QMenu* menu = MakeMenu();
    button->SetMenu(menu, &target);
    NotifySink notify;
    // A newly registered number cannot clash with a built-in event type, so the sink reacts to the
    // button's notification alone.
    notify.type = QEvent::Type(QEvent::registerEventType());
    bool notified = false;
    notify.onNotify = [&](CMenuNotifyEvent* e) {
        notified = true;
        EXPECT_EQ(e->GetMenu(), menu);
        EXPECT_EQ(e->GetLParam(), 77u);
        // This pair fixes the order: the button already counts its menu as open when the owner is
        // notified, but no pop-up is on screen yet.
        EXPECT_TRUE(button->IsMenuOpen());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // Because the notification is handled before the menu is shown, the owner can still change
        // it: 2 entries from MakeMenu plus this one make the 3 counted below.
        e->GetMenu()->addAction("added by the owner")->setData(103);
    };
    button->SetMenuNotify(&notify, notify.type, 77);
    int actionsShown = 0;
    OnPopup([&](QMenu* m) {
        actionsShown = int(m->actions().size());
        m->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(notified);
    EXPECT_EQ(actionsShown, 3);
}

TEST_F(Actions, CheckModeTogglesInsteadOfOpeningTheMenu) {
    CommandSink target;
    button->SetMenu(MakeMenu(), &target);
    button->m_bCheckMode = TRUE;
    bool opened = false;
    // OnPopup would poll for ever here, as no menu is expected. A single look after 50 ms is
    // enough, and it closes a menu that did open so that the click can return.
    QTimer::singleShot(50, [&] {
        if (auto* m = QApplication::activePopupWidget()) {
            opened = true;
            m->close();
        }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->GetCheckState(), 1);
    // Waiting 80 ms lets the 50 ms look happen before the check, and before the locals it refers
    // to go out of scope.
    QTest::qWait(80);
    EXPECT_FALSE(opened);
}

// Sends http, https and file URLs to the catcher, so a click on a link is recorded and no browser
// starts.
class Link : public Actions {
protected:
    void SetUp() override {
        Actions::SetUp();
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
        }
    }
    void TearDown() override {
        for (const char* scheme : {"http", "https", "file"}) {
            // URL handlers belong to the whole process. They are removed here because the catcher
            // is a member and dies with the fixture, while later tests may still open URLs.
            QDesktopServices::unsetUrlHandler(scheme);
        }
        Actions::TearDown();
    }
    UrlCatcher catcher;
};

TEST_F(Link, ClickOpensTheLinkCutTo259Bytes) {
    const std::string base = "https://example.com/";
    // The base has 20 bytes, so the link has 320. Cut to 259 it keeps the base and 239 of the 300
    // letters.
    const std::string link = base + std::string(300, 'a');
    button->SetLinkTarget(link.c_str());
    QTest::mouseClick(button, Qt::LeftButton);
    // ASSERT ends the test here if nothing was opened; the next line would otherwise index an
    // empty vector.
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0].toString().toStdString(), link.substr(0, 259));
}

TEST_F(Link, RelativeNameOfAnExistingFileOpensThatFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(dir.filePath("page.html"));
    // Opening for writing creates the file. It stays empty, as only its existence matters.
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    const QString previous = QDir::currentPath();
    // The current directory is what gives the bare name "page.html" a meaning, so it has to be in
    // place before the click.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    button->SetLinkTarget("page.html");
    QTest::mouseClick(button, Qt::LeftButton);
    // The directory is shared by the whole process. It is restored ahead of the assertion, which
    // leaves the function at once when it fails, and before the temporary directory is removed.
    QDir::setCurrent(previous);
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(dir.filePath("page.html")));
}

// Two clicks share one link: the first in check mode without a menu, the second with a menu and
// check mode off. The catcher has to be empty after both.
TEST_F(Link, MenuOrCheckModeWinsOverTheLink) {
    button->SetLinkTarget("https://example.com/");
    button->m_bCheckMode = TRUE;
    QTest::mouseClick(button, Qt::LeftButton);
    button->m_bCheckMode = FALSE;
    CommandSink target;
    button->SetMenu(MakeMenu(), &target);
    // Closes the menu that the second click opens; without it that click would not return.
    OnPopup([](QMenu* menu) { menu->close(); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(catcher.urls.empty());
}

TEST_F(Link, EmptyLinkOpensNothing) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(catcher.urls.empty());
}

// Sounds ---------------------------------------------------------------------------------------------------

// Notes the button's state when the click sound plays.
class SoundProbe : public ProbeButton {
public:
    using ProbeButton::ProbeButton;
    // Both start values differ from the expected ones (true and 0), so a click sound that never
    // plays fails the test instead of passing unnoticed.
    bool focusAtClickSound = false;
    int checkAtClickSound = -1;

protected:
    void PlaySoundRecord(int index) override {
        // Index 1 is the click sound and 0 the hover sound. The state has to be read at this
        // moment, because after the click the toggle has already happened.
        if (index == 1) {
            focusAtClickSound = hasFocus();
            checkAtClickSound = m_nCheckState;
        }
        // The base still gets the call, as it keeps the soundsPlayed list that the test compares.
        ProbeButton::PlaySoundRecord(index);
    }
};

TEST_F(Actions, ClickSoundPlaysAfterTheFocusAndBeforeTheToggle) {
    auto* probe = new SoundProbe(window.get());
    Prepare(*probe);
    // The fixture's own button covers x 20 to 99, so at x 150 the probe does not overlap it.
    probe->move(150, 20);
    probe->show();
    probe->m_bCheckMode = TRUE;
    // With NoFocus Qt does not focus the widget on a click, so focus seen by the probe was set by
    // the button's own click handling.
    probe->setFocusPolicy(Qt::NoFocus);
    QTest::mouseClick(probe, Qt::LeftButton);
    EXPECT_EQ(probe->soundsPlayed, std::vector<int>{1});
    EXPECT_TRUE(probe->focusAtClickSound);
    EXPECT_EQ(probe->checkAtClickSound, 0);
    EXPECT_EQ(probe->GetCheckState(), 1);
}

// A short silent WAV file.
QString WriteWav(const QString& path) {
    QByteArray data;
    // The bytes are copied in the machine's own order. WAV fields are little-endian, which is the
    // order on x86 and the usual ARM systems.
    const auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
    // At 8000 samples a second this lasts a tenth of a second.
    const uint32_t samples = 800;
    data.append("RIFF");
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data
    // header and the samples, here 36 + 1600 = 1636.
    u32(36 + samples * 2);
    data.append("WAVEfmt ");
    // Format chunk of 16 bytes: PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a frame,
    // 16 bits a sample. The byte rate and frame size follow from the others, so change them
    // together.
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    data.append("data");
    u32(samples * 2);
    data.append(QByteArray(int(samples * 2), '\0'));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(data);
    }
    return path;
}

TEST_F(Actions, SoundsPlayOrFailQuietlyWithoutAudio) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    button->playForReal = true;
    // TRUE sets the click sound and FALSE the hover sound. One file exists and the other does not,
    // so both a playable and a failing sound are covered.
    button->SetSound(WriteWav(dir.filePath("click.wav")), TRUE);
    button->SetSound(dir.filePath("missing.wav"), FALSE);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    // The second click follows at once, when the first sound may still be playing; it has to count
    // all the same.
    QTest::mouseClick(button, Qt::LeftButton);
    // Brings the pointer onto the button, which asks for the missing hover sound. The hover state
    // must be set even though that sound cannot play.
    QCursor::setPos(window->mapToGlobal(button->geometry().center()));
    Settle();
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(button->IsHover());
    button->SetSound(QString(), TRUE); // a null name removes the sound
    button->soundsPlayed.clear();
    button->playForReal = true;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 3);
}

// Cursor and tooltip ---------------------------------------------------------------------------------------

TEST(Cursor, HoverCursorIsTheWidgetsCursorUntilRemoved) {
    QWidget parent;
    // Declared after its parent, so it is destroyed first and the parent does not try to delete an
    // object on the stack.
    CColorButton button(&parent);
    button.SetHoverCursor(QCursor(Qt::PointingHandCursor));
    // The attribute tells a cursor set on the widget itself from one inherited from the parent;
    // the shape alone could not. Once it is cleared, the parent's arrow shows through.
    EXPECT_TRUE(button.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    button.SetHoverCursor(std::nullopt);
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Actions, TooltipShowsOnlyOnceActivated) {
    const QPoint at = button->mapToGlobal(QPoint(5, 5));
    button->setToolTip("never shown while inactive");
    // The help event is built and sent by hand, so the test need not wait for the delay that Qt
    // puts before a real tooltip.
    QHelpEvent inactive(QEvent::ToolTip, QPoint(5, 5), at);
    QApplication::sendEvent(button, &inactive);
    EXPECT_TRUE(button->GetToolTipControl().hasWindow);
    EXPECT_FALSE(button->GetToolTipControl().active);
    EXPECT_FALSE(QToolTip::isVisible());

    // Setting the text this way activates the tooltip, which setToolTip above did not. The same
    // kind of event now shows it.
    button->SetTooltipText("Switches output 1");
    EXPECT_EQ(button->GetToolTipControl().maxTipWidth, 400);
    QHelpEvent active(QEvent::ToolTip, QPoint(5, 5), at);
    QApplication::sendEvent(button, &active);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Switches output 1");
    QToolTip::hideText();

    button->SetTooltipText("Output 1\n\nOn or off"); // a blank line stays one blank line
    QHelpEvent blankLine(QEvent::ToolTip, QPoint(5, 5), at);
    QApplication::sendEvent(button, &blankLine);
    EXPECT_EQ(QToolTip::text(), "Output 1\n\nOn or off");
    QToolTip::hideText();
}

TEST_F(Actions, LongTooltipIsWrappedAt400Pixels) {
    QStringList words;
    // The words run from "word0" to "word79": 470 characters and 79 spaces, far more than fits in
    // 400 pixels at a usual font size.
    for (int i = 0; i < 80; ++i) {
        words << QString("word%1").arg(i);
    }
    button->SetTooltipText(words.join(' '));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    // The wrapping is done with line breaks in the text itself, so the lines can be split apart
    // and measured.
    const QStringList lines = QToolTip::text().split('\n');
    EXPECT_GT(lines.size(), 1);
    // Widths depend on the font, so the lines are measured in the one the tooltip is drawn with.
    const QFontMetrics metrics(QToolTip::font());
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), 400) << line.toStdString();
    }
    // Joining the lines with blanks gives back the input, so each break replaced one blank and no
    // word was lost or split.
    EXPECT_EQ(lines.join(' '), words.join(' '));
    QToolTip::hideText();
}

} // namespace
