// The real boxes, as the operator sees them: offscreen, each box is read
// while it is open (its buttons' captions, its direction, its texts) and then
// answered through its own buttons or keys.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "Dialogs.h"

namespace {

// What an open box showed.
struct Seen
{
    // Set only when whenOpen finds a modal QDialog at its turn of the event loop; if no box came
    // up it stays false and every other field keeps its default, so tests check it first.
    bool open = false;
    QString title;
    QString text;
    // Filled only when the message box's informative label is visible to the box; otherwise it
    // stays empty, which is what the "no words" report row expects.
    QString details;
    QStringList captions; // every button's caption, in the box's order
    // Stays empty for input boxes and for message boxes without a default button, since only the
    // QMessageBox branch reads it.
    QString defaultCaption;
    // Overwritten with the open box's own direction; the default only survives when no box was
    // found.
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// Expected lists are passed through sorted() below to get the same order as these captions, e.g.
// {Yes, No} and {No, Yes} both compare equal after sorting.
QStringList captionsOf(const QList<QAbstractButton *> &buttons)
{
    QStringList captions;
    for (const QAbstractButton *button : buttons)
        captions << button->text();
    captions.sort(); // the platform orders them; what matters is which there are
    return captions;
}

// Reads the box open at the next turn of the event loop, then lets act close it.
void whenOpen(Seen *seen, std::function<void(QDialog *)> act)
{
    // The zero-delay timer is queued before the Dialogs call starts, and the box's own modal loop
    // runs it. whenOpen must therefore be called before the blocking Dialogs call; called after
    // it, the box would already be closed.
    QTimer::singleShot(0, [seen, act] {
        // Only a QDialog is read and acted on; anything else, or no modal widget at all, returns
        // with seen->open still false.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen->open = true;
        seen->title = dialog->windowTitle();
        seen->direction = dialog->layoutDirection();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen->text = box->text();
            // The informative-text label is found by the object name QMessageBox gives it. Its
            // text can be rich markup (the report test reads <p dir=...> in it), so it is reduced
            // to plain text, and separate paragraphs come back as separate lines, matching a
            // details string such as "host=db ...\nconnection refused.".
            if (auto *details = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
                if (details->isVisibleTo(box))
                    seen->details = QTextDocumentFragment::fromHtml(details->text()).toPlainText();
            seen->captions = captionsOf(box->buttons());
            if (box->defaultButton())
                seen->defaultCaption = box->defaultButton()->text();
        } else if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            seen->text = input->labelText();
            // An input box keeps its buttons in its QDialogButtonBox child, not in a buttons()
            // list of its own.
            seen->captions = captionsOf(input->findChild<QDialogButtonBox *>()->buttons());
        }
        // act runs only after everything is read, so the record shows the box as it was before it
        // was answered.
        act(dialog);
    });
}

// Searches every button under the dialog and returns the first whose caption matches exactly, or
// nullptr if none does; a caption spelled with a different yeh does not match.
QAbstractButton *buttonCaptioned(QDialog *dialog, const QString &caption)
{
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        if (button->text() == caption)
            return button;
    return nullptr;
}

// Builds the action that closes the box through the button carrying the given caption.
std::function<void(QDialog *)> click(const QString &caption)
{
    return [caption](QDialog *dialog) {
        if (QAbstractButton *button = buttonCaptioned(dialog, caption))
            button->click();
        else
            dialog->reject(); // the test fails on the captions it read
    };
}

std::function<void(QDialog *)> press(int key)
{
    // The key goes to the dialog itself: Return activates the default button and Escape rejects
    // the box. The "Esc answers No" row relies on a rejected yes/no box returning No even though
    // Yes is the default.
    return [key](QDialog *dialog) { QTest::keyClick(dialog, Qt::Key(key)); };
}

// The expected captions, written letter for letter as the program writes them. Every comparison
// below is against these constants rather than against Qt's texts.
const QString Yes = QStringLiteral("بله");
const QString No = QStringLiteral("خير");
const QString Ok = QStringLiteral("تأييد");
const QString Cancel = QStringLiteral("انصراف");

// Takes its list by value and sorts the copy, so a braced list can be passed in directly.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void captionsAreTheProgramsOwn();

    void yesNoBoxAnswersByButtonAndKey_data();
    void yesNoBoxAnswersByButtonAndKey();

    void boxesAreRightToLeftInALeftToRightProgram_data();
    void boxesAreRightToLeftInALeftToRightProgram();

    void inputBoxAnswersByItsPersianButtons_data();
    void inputBoxAnswersByItsPersianButtons();

    void reportShowsTheWordsApartFromThePersianSentence_data();
    void reportShowsTheWordsApartFromThePersianSentence();
    void reportTellsTheHandlerTheWordsApart();

    void withoutQtsTranslationTheBoxesStayPersian();
    void qtsTranslationKeepsTheProgramsDirectionAndCaptions_data();
    void qtsTranslationKeepsTheProgramsDirectionAndCaptions();
};

// Runs before every test function. Several tests switch the application to RightToLeft, while the
// left-to-right tests assert LeftToRight at their start.
void TestDialogs::init()
{
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Leaves the application left to right after the last test, whatever the last test set.
void TestDialogs::cleanupTestCase()
{
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

void TestDialogs::captionsAreTheProgramsOwn()
{
    // Arabic yeh (U+064A), as every text of the programs; Qt's own Persian
    // texts use the Persian yeh (U+06CC).
    QCOMPARE(Dialogs::yesCaption(), Yes);
    QCOMPARE(Dialogs::noCaption(), No);
    QCOMPARE(Dialogs::okCaption(), Ok);
    QCOMPARE(Dialogs::cancelCaption(), Cancel);
    // Only the No and Ok captions are checked for the letter.
    for (const QString &caption : {Dialogs::noCaption(), Dialogs::okCaption()}) {
        QVERIFY(caption.contains(QChar(0x064A)));
        QVERIFY(!caption.contains(QChar(0x06CC)));
    }
}

void TestDialogs::yesNoBoxAnswersByButtonAndKey_data()
{
    QTest::addColumn<int>("defaultAnswer");
    QTest::addColumn<QString>("clicked"); // a caption, or empty for a key
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("defaultCaption");
    QTest::addColumn<int>("expected");

    // Answers go through the table as ints and are cast back to Dialogs::Answer when the box is
    // shown. For example, the "Enter presses No" row passes no as the default, expects No as the
    // default caption, and expects no as the answer.
    const int yes = int(Dialogs::Answer::Yes);
    const int no = int(Dialogs::Answer::No);
    QTest::newRow("click Yes") << yes << Yes << 0 << Yes << yes;
    QTest::newRow("click No") << yes << No << 0 << Yes << no;
    QTest::newRow("Enter presses Yes") << yes << QString() << int(Qt::Key_Return) << Yes << yes;
    QTest::newRow("Enter presses No where No is the default") << no << QString() << int(Qt::Key_Return) << No << no;
    QTest::newRow("Esc answers No") << yes << QString() << int(Qt::Key_Escape) << Yes << no;
}

void TestDialogs::yesNoBoxAnswersByButtonAndKey()
{
    QFETCH(int, defaultAnswer);
    QFETCH(QString, clicked);
    QFETCH(int, key);
    QFETCH(QString, defaultCaption);
    QFETCH(int, expected);

    QGuiApplication::setLayoutDirection(Qt::RightToLeft); // as the main program
    Seen seen;
    // An empty caption means the row answers by key; otherwise the named button is clicked.
    whenOpen(&seen, clicked.isEmpty() ? press(key) : click(clicked));
    const Dialogs::Answer answer =
        Dialogs::message(nullptr, QStringLiteral("آيا براي حذف کردن مطمئن هستيد؟"), QStringLiteral("Noravel-Version: 2.0"),
                         Dialogs::Icon::None, Dialogs::Buttons::YesNo, Dialogs::Answer(defaultAnswer));
    QVERIFY(seen.open);
    // Both captions must be the program's own and no others; the order is ignored.
    QCOMPARE(seen.captions, sorted({Yes, No}));
    QCOMPARE(seen.defaultCaption, defaultCaption);
    QCOMPARE(seen.direction, Qt::RightToLeft);
    QCOMPARE(int(answer), expected);
}

// The updater's window is laid out left to right; its boxes are Persian all
// the same, as are the main program's.
void TestDialogs::boxesAreRightToLeftInALeftToRightProgram_data()
{
    // The kind is the int of a Dialogs::Kind, except for -1. The -1 row is a question: a Message
    // box with YesNo buttons, not a kind of its own.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("message") << int(Dialogs::Kind::Message) << QStringList{Ok};
    QTest::newRow("question") << -1 << sorted({Yes, No});
    QTest::newRow("notice") << int(Dialogs::Kind::Notice) << QStringList{Ok};
    QTest::newRow("input") << int(Dialogs::Kind::Input) << sorted({Ok, Cancel});
}

void TestDialogs::boxesAreRightToLeftInALeftToRightProgram()
{
    QFETCH(int, kind);
    QFETCH(QStringList, captions);
    // Relies on init() having reset the direction, so the box's right-to-left layout cannot come
    // from the application.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // A visible left-to-right owner. Its direction must not pass on to the box opened over it.
    QWidget owner;
    owner.show();

    Seen seen;
    // Every kind is simply rejected; only what was read matters, so the calls' results are
    // ignored.
    whenOpen(&seen, [](QDialog *dialog) { dialog->reject(); });
    const QString text = QStringLiteral("برنامه به روز رساني هم اکنون در حال اجراست.");
    switch (kind) {
    case int(Dialogs::Kind::Message):
        Dialogs::message(&owner, text, QStringLiteral("پيام"), Dialogs::Icon::Information);
        break;
    case -1:
        Dialogs::message(&owner, text, QStringLiteral("پيام"), Dialogs::Icon::Question, Dialogs::Buttons::YesNo);
        break;
    case int(Dialogs::Kind::Notice):
        // Rejected long before its 5000 ms would run out.
        Dialogs::ShowNotice(&owner, text, 5000);
        break;
    case int(Dialogs::Kind::Input):
        Dialogs::input(&owner, text, QStringLiteral("Enter Code "));
        break;
    }
    QVERIFY(seen.open);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.captions, captions);
    QCOMPARE(seen.direction, Qt::RightToLeft);
}

void TestDialogs::inputBoxAnswersByItsPersianButtons_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("OK gives the typed text") << Ok << QStringLiteral("1234");
    QTest::newRow("Cancel gives the empty text") << Cancel << QString();
}

void TestDialogs::inputBoxAnswersByItsPersianButtons()
{
    QFETCH(QString, clicked);
    QFETCH(QString, expected);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    Seen seen;
    // Types into the box's line edit before answering. In the Cancel row the digits are typed too,
    // and the result must still be empty.
    whenOpen(&seen, [clicked](QDialog *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("1234"));
        click(clicked)(dialog);
    });
    const QString typed = Dialogs::input(nullptr, QStringLiteral(" Enter Number "),
                                         QStringLiteral(" کد آزمودني را وارد کنيد"));
    QVERIFY(seen.open);
    // The second argument to input() becomes the window title and the first becomes the label
    // text.
    QCOMPARE(seen.title, QStringLiteral(" کد آزمودني را وارد کنيد"));
    QCOMPARE(seen.text, QStringLiteral(" Enter Number "));
    QCOMPARE(seen.captions, sorted({Ok, Cancel}));
    QCOMPARE(seen.direction, Qt::RightToLeft);
    QCOMPARE(typed, expected);
}

void TestDialogs::reportShowsTheWordsApartFromThePersianSentence_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<QStringList>("paragraphDirections"); // of the details, line by line
    QTest::newRow("engine's words") << QStringLiteral("database is locked") << QStringList{QStringLiteral("ltr")};
    QTest::newRow("address and server's words")
        << QStringLiteral("host=db port=5432 dbname=noravel user=reception\nconnection refused.")
        << QStringList{QStringLiteral("ltr"), QStringLiteral("ltr")};
    QTest::newRow("a Persian path then the engine's words")
        << QStringLiteral("/home/مطب/DGBH.skn\nunable to open database file")
        << QStringList{QStringLiteral("ltr"), QStringLiteral("ltr")};
    QTest::newRow("a Persian line among them")
        << QStringLiteral("پوشه برنامه\nPermission denied") << QStringList{QStringLiteral("rtl"), QStringLiteral("ltr")};
    // With no details there are no paragraphs in the label's markup, so no directions are
    // expected.
    QTest::newRow("no words") << QString() << QStringList{};
}

void TestDialogs::reportShowsTheWordsApartFromThePersianSentence()
{
    QFETCH(QString, details);
    QFETCH(QStringList, paragraphDirections);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);

    const QString sentence = QStringLiteral("بانک اطلاعات اين کار را انجام نداد.");
    Seen seen;
    QString markup;
    // The raw markup is kept apart from seen.details, which holds the same label reduced to plain
    // text.
    whenOpen(&seen, [&markup](QDialog *dialog) {
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            markup = label->text();
        dialog->reject();
    });
    Dialogs::report(nullptr, sentence, details, QStringLiteral("Noravel-Version: 2.0"), Dialogs::Icon::Critical);
    QVERIFY(seen.open);
    QCOMPARE(seen.text, sentence); // the Persian line holds no foreign word
    QCOMPARE(seen.details, details);
    QCOMPARE(seen.captions, QStringList{Ok});
    QCOMPARE(seen.direction, Qt::RightToLeft);
    // Each line of the words in its own direction: an English sentence's
    // full stop stays at its end, a path reads from its root.
    QStringList directions;
    // Captures the dir attribute of each paragraph in document order. For example, the Persian
    // folder name followed by "Permission denied" yields rtl then ltr.
    static const QRegularExpression paragraph(QStringLiteral("<p dir=\"(ltr|rtl)\""));
    for (auto match = paragraph.globalMatch(markup); match.hasNext();)
        directions << match.next().captured(1);
    QCOMPARE(directions, paragraphDirections);
}

void TestDialogs::reportTellsTheHandlerTheWordsApart()
{
    // With a handler installed, the request goes to the handler and no box opens, so no whenOpen
    // is needed.
    QList<Dialogs::Request> asked;
    Dialogs::setHandler([&asked](const Dialogs::Request &request) {
        asked << request;
        return Dialogs::Reply{};
    });
    Dialogs::report(nullptr, QStringLiteral("فايل بانک اطلاعات باز نشد."), QStringLiteral("disk I/O error"),
                    QStringLiteral("Noravel-Version: 2.0"), Dialogs::Icon::Critical);
    // The handler is cleared before any comparison. A failing QCOMPARE returns from the test, and
    // the handler would otherwise stay in place and swallow the later tests' boxes.
    Dialogs::setHandler({});
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, Dialogs::Kind::Message);
    QCOMPARE(asked[0].text, QStringLiteral("فايل بانک اطلاعات باز نشد."));
    QCOMPARE(asked[0].details, QStringLiteral("disk I/O error"));
    // A report is asked as a plain Message with only an Ok button, carrying the details separately
    // from the text.
    QCOMPARE(asked[0].buttons, Dialogs::Buttons::Ok);
    QCOMPARE(asked[0].icon, Dialogs::Icon::Critical);
}

void TestDialogs::withoutQtsTranslationTheBoxesStayPersian()
{
    // Loading from an empty folder must fail, and the failure must leave the application's
    // direction as it was.
    QTemporaryDir empty;
    QVERIFY(!Dialogs::loadQtTexts(empty.path()));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    Seen seen;
    whenOpen(&seen, [](QDialog *dialog) { dialog->reject(); });
    Dialogs::message(nullptr, QStringLiteral("آيا ميخواهيد اطلاعات را بازيابي کنيد؟"), QStringLiteral("Noravel-Version: 2.0"),
                     Dialogs::Icon::None, Dialogs::Buttons::YesNo);
    QCOMPARE(seen.captions, sorted({Yes, No}));
    QCOMPARE(seen.direction, Qt::RightToLeft);
}

void TestDialogs::qtsTranslationKeepsTheProgramsDirectionAndCaptions_data()
{
    // The direction set before Qt's texts are loaded, and the one the application must have
    // afterwards.
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("expected");
    // The updater never sets a direction: it has the one of its language.
    QTest::newRow("the updater, left to right") << int(Qt::LayoutDirectionAuto) << int(Qt::LeftToRight);
    QTest::newRow("the main program, right to left") << int(Qt::RightToLeft) << int(Qt::RightToLeft);
}

// Debian's qt6-translations-l10n; the set-up installs it.
void TestDialogs::qtsTranslationKeepsTheProgramsDirectionAndCaptions()
{
    QFETCH(int, direction);
    QFETCH(int, expected);
    // Qt's Persian translation is looked for in Qt's own translations folder; without it the test
    // is skipped rather than failed.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_fa.qm")))
        QSKIP("Qt's Persian texts (qt6-translations-l10n) are not installed");

    QGuiApplication::setLayoutDirection(Qt::LayoutDirection(direction));
    const QString english = QStringLiteral("&Yes");
    // Called with no folder given, unlike the empty-folder call above.
    QVERIFY(Dialogs::loadQtTexts());
    QApplication::processEvents(); // the language change reaches every object
    // Qt's own texts are Persian now...
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes") != english);
    QVERIFY(QCoreApplication::translate("QPlatformTheme", "&Yes").contains(QChar(0x0628))); // ب
    // ...the program keeps its direction, and the boxes their captions.
    QCOMPARE(int(QGuiApplication::layoutDirection()), expected);
    Seen seen;
    whenOpen(&seen, [](QDialog *dialog) { dialog->reject(); });
    Dialogs::input(nullptr, QStringLiteral(" Plese Insert Code "), QStringLiteral("Enter Code "));
    // The input box keeps the program's Ok and Cancel rather than Qt's freshly translated
    // captions.
    QCOMPARE(seen.captions, sorted({Ok, Cancel}));
    QCOMPARE(seen.direction, Qt::RightToLeft);
    Seen notice;
    whenOpen(&notice, [](QDialog *dialog) { dialog->reject(); });
    // A notice is read through the same path as a message box, so it shows only the program's Ok
    // caption.
    Dialogs::ShowNotice(nullptr, QStringLiteral("پايان"), 5000);
    QCOMPARE(notice.captions, QStringList{Ok});
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
