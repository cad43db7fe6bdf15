/*
 * Carries out the operator's commands on a person's tests. Each command first checks what it can
 * without asking, then puts a yes/no question that names the person, and only then hands the
 * change to AssessmentStore. told() turns the store's Linking outcome into at most one message.
 * registerRetest looks the subject up through the given RecordView, asks for the age, and proposes
 * the new code through that same view before the store writes anything; link and unlink go
 * straight to the store. Every command returns the empty text or false whenever it stopped,
 * whether by a check, a failure or the operator's No.
 */
#include "PersonTests.h"

#include <QRegularExpression>

#include "Dialogs.h"
#include "PersonText.h"
#include "Program.h"
#include "StoreMessages.h"
#include "SubjectCode.h"
#include "common/Clock.h"
#include "scoring/Scoring.h"
#include "store/AssessmentStore.h"
#include "store/PersonTest.h"
#include "store/RecordView.h"

namespace PersonTests {

namespace {

using Linking = AssessmentStore::Linking;

// True only when the operator answers Yes; every other answer from the box gives false.
bool ask(QWidget *owner, const QString &question)
{
    return Dialogs::message(owner, question, Program::applicationTitle(), Dialogs::Icon::Question,
                            Dialogs::Buttons::YesNo)
           == Dialogs::Answer::Yes;
}

// Tells the operator why a change of links did nothing; true when it was done.
bool told(QWidget *owner, Linking outcome, const QString &error)
{
    // Done is the only outcome that shows nothing. Every other case shows one box and then returns
    // false below. CodeTaken shows the registration's own notice, and the two store failures pass
    // the store's words on to StoreMessages, OutcomeUnknown with its own sentence.
    switch (outcome) {
    case Linking::Done:
        return true;
    case Linking::SameTest:
        Dialogs::message(owner, PersonText::SameTest(), Dialogs::noticeTitle(), Dialogs::Icon::Warning);
        break;
    case Linking::AlreadyLinked:
        Dialogs::message(owner, PersonText::AlreadyLinked(), Dialogs::noticeTitle(), Dialogs::Icon::Information);
        break;
    case Linking::NotLinked:
        Dialogs::message(owner, PersonText::NotLinked(), Dialogs::noticeTitle(), Dialogs::Icon::Information);
        break;
    case Linking::NotFound:
        Dialogs::message(owner, PersonText::SubjectGone(), Dialogs::noticeTitle(), Dialogs::Icon::Warning);
        break;
    case Linking::Changed:
        Dialogs::message(owner, PersonText::ChangedMeanwhile(), Dialogs::noticeTitle(), Dialogs::Icon::Warning);
        break;
    case Linking::CodeTaken:
        Dialogs::ShowNotice(owner, SubjectCode::takenText());
        break;
    case Linking::OutcomeUnknown:
        StoreMessages::reportRefusal(owner, error, RecordView::Failure::OutcomeUnknown);
        break;
    case Linking::Failed:
        StoreMessages::reportRefusal(owner, error);
        break;
    }
    return false;
}

// The person's name as the questions give it.
QString personName(const QString &firstName, const QString &lastName)
{
    // Trimmed so that a missing part leaves no stray blank: an empty first name with last name "B"
    // gives "B", not " B".
    return (firstName + u' ' + lastName).trimmed();
}

} // namespace

QString registerRetest(QWidget *owner, AssessmentStore &store, RecordView *subjectLookup, const QString &code)
{
    // Narrows the lookup to the subject with this code. A failure of the view is reported and ends
    // the command before anything is asked.
    subjectLookup->setFilter(QStringLiteral("Code"), code);
    if (StoreMessages::reportFailure(owner, subjectLookup))
        return QString();
    // No row for the code is told as NotFound, and the store is never called.
    if (!subjectLookup->hasCurrent()) {
        told(owner, Linking::NotFound, QString());
        return QString();
    }
    const QString name = personName(subjectLookup->getField(QStringLiteral("FName")),
                                    subjectLookup->getField(QStringLiteral("LName")));
    // The stored age is only what the input box offers; the trimmed text the operator confirms is
    // what the store receives.
    const QString age = subjectLookup->getField(QStringLiteral("Sen"));
    if (!ask(owner, PersonText::ConfirmRetest(name, code)))
        return QString();

    // The age at this test: the last one proposed, as the operator confirms
    // it; digits only, at most three (as the on-screen test allows).
    const QString confirmed = Dialogs::input(owner, PersonText::AgePrompt(name), PersonText::RetestTitle(), age).trimmed();
    if (confirmed.isEmpty()) {
        Dialogs::ShowNotice(owner, PersonText::AgeMissing());
        return QString();
    }
    // The pattern is anchored and built once: "7" and "120" pass, while "1234", "12a" and "-5"
    // fail.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(confirmed).hasMatch()) {
        Dialogs::ShowNotice(owner, PersonText::DigitsOnly());
        return QString();
    }

    // The proposal reuses the same lookup view, so the view is checked for failure before the code
    // is looked at; a failed lookup ends the command here without a second message.
    const QString newCode = SubjectCode::propose(owner, subjectLookup);
    if (subjectLookup->failed())
        return QString();
    if (newCode.isEmpty()) {
        Dialogs::message(owner, PersonText::NoCodeProposed(), Dialogs::noticeTitle(), Dialogs::Icon::Warning);
        return QString();
    }
    QString error;
    // The store gets the old code, the new code, the confirmed age and the time of day as
    // SubjectCode formats it. Any outcome but Done is told, and the empty text is returned.
    if (!told(owner, store.registerRetest(code, newCode, confirmed, SubjectCode::timeText(Clock::timeOfDay()), &error),
              error))
        return QString();
    Dialogs::message(owner, PersonText::RetestDone(newCode), Dialogs::noticeTitle(), Dialogs::Icon::Information);
    return newCode;
}

bool link(QWidget *owner, AssessmentStore &store, const QString &firstCode, const QString &firstName,
          const QString &secondCode, const QString &secondName)
{
    // Compared before the question, so the operator is never asked to link a test to itself.
    if (firstCode == secondCode)
        return told(owner, Linking::SameTest, QString());
    if (!ask(owner, PersonText::ConfirmLink(firstName, firstCode, secondName, secondCode)))
        return false;
    QString error;
    if (!told(owner, store.linkTests(firstCode, secondCode, &error), error))
        return false;
    Dialogs::ShowNotice(owner, PersonText::Linked());
    return true;
}

bool unlink(QWidget *owner, AssessmentStore &store, const QString &code, const QString &name)
{
    QList<PersonTest> tests;
    QString error;
    // Any read failure is shown with the store's words, and nothing is asked.
    if (!store.personTests(code, FlagRule::off(), &tests, &error)) {
        StoreMessages::reportRefusal(owner, error);
        return false;
    }
    // An empty list means the code no longer names a subject.
    if (tests.isEmpty())
        return told(owner, Linking::NotFound, QString());
    QStringList others;
    // Keeps only the codes of the person's other tests. If this test is the person's only one,
    // nothing is left and the test is told NotLinked.
    for (const PersonTest &test : std::as_const(tests))
        if (test.code != code)
            others << test.code;
    if (others.isEmpty())
        return told(owner, Linking::NotLinked, QString());
    // The other codes go into the question as one text joined by the Persian comma, for example
    // "12، 15".
    if (!ask(owner, PersonText::ConfirmUnlink(name, code, others.join(QStringLiteral("، ")))))
        return false;
    if (!told(owner, store.unlinkTest(code, &error), error))
        return false;
    Dialogs::ShowNotice(owner, PersonText::Unlinked());
    return true;
}

} // namespace PersonTests
