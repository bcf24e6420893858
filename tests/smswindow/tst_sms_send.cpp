// The send button against the simulated module: the exact bytes of both modes, the message the
// module accepted, refused input (before anything is sent, and after the pause that follows
// AT+CMGS) and a closed port.

#include "ModuleFixture.h"

#include "sms/SmsPdu.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace quillon;
using namespace quillon::testing;

class SmsSendTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the window's inputs and what must reach the module: the exact lines written,
    // and the destination and text the module stored. In PDU mode the typed number reaches the
    // module with "+86" in front. The AT+CMGS count is the PDU's byte count less one: the first
    // row's 40 hex digits are 20 bytes, so the count is 19.
    void messageReachesTheModule_data()
    {
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines"); // as written, each followed by CR LF
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("sentText");

        const QString ctrlZ(QChar(0x1A));
        // Seventy characters of two bytes each make 140 bytes of user data. Added to the 15 bytes
        // of the empty message's PDU, that gives AT+CMGS=155.
        const QString seventy = QString(70, QChar(0x4F60));
        QTest::newRow("PDU mode, English")
            << false << "13987654321" << "Hi"
            << QStringList{"AT+CMGF=0", "AT+CMGS=19", "0011000D91683189674523F10008A70400480069" + ctrlZ}
            << "+8613987654321" << "Hi";
        QTest::newRow("PDU mode, Chinese")
            << false << "13987654321" << "你好"
            << QStringList{"AT+CMGF=0", "AT+CMGS=19", "0011000D91683189674523F10008A7044F60597D" + ctrlZ}
            << "+8613987654321" << "你好";
        QTest::newRow("PDU mode, 70 Chinese characters")
            << false << "13987654321" << seventy
            << QStringList{"AT+CMGF=0", "AT+CMGS=155",
                           "0011000D91683189674523F10008A78C" + QStringLiteral("4F60").repeated(70) + ctrlZ}
            << "+8613987654321" << seventy;
        // The newline in the edit goes out as CR LF, so "a\nb" becomes four characters, which is
        // eight bytes, and 15 + 8 = 23.
        QTest::newRow("PDU mode, two lines")
            << false << "13987654321" << "a\nb"
            << QStringList{"AT+CMGF=0", "AT+CMGS=23",
                           "0011000D91683189674523F10008A708006100" "0D000A0062" + ctrlZ}
            << "+8613987654321" << "a\r\nb";
        QTest::newRow("PDU mode, empty message")
            << false << "13987654321" << ""
            << QStringList{"AT+CMGF=0", "AT+CMGS=15", "0011000D91683189674523F10008A700" + ctrlZ}
            << "+8613987654321" << "";
        // With a five-digit number the PDU is 34 hex digits, which is 17 bytes, so the count drops
        // to 16 along with the shorter address.
        QTest::newRow("PDU mode, short number gets matching lengths")
            << false << "10086" << "Hi"
            << QStringList{"AT+CMGF=0", "AT+CMGS=16", "0011000791680180F60008A70400480069" + ctrlZ}
            << "+8610086" << "Hi";
        // Only the line feed is turned into CR LF; U+00A0 and U+2028 go out as their own code
        // units.
        QTest::newRow("PDU mode, no-break space and line separator go as they stand")
            << false << "13987654321" << QStringLiteral("a\u00A0b\u2028c\nd")
            << QStringList{"AT+CMGF=0", "AT+CMGS=31",
                           "0011000D91683189674523F10008A710" "006100A0006220280063000D000A0064" + ctrlZ}
            << "+8613987654321" << QStringLiteral("a\u00A0b\u2028c\r\nd");
        // The written bytes are read back with fromLatin1, so é and £ match only if each went out
        // as a single Latin-1 byte.
        QTest::newRow("text mode, Latin-1 letters byte for byte")
            << true << "10086" << QStringLiteral("caf\u00E9 \u00A35")
            << QStringList{"AT+CMGF=1", "AT+CMGS=\"10086\"", QStringLiteral("caf\u00E9 \u00A35") + ctrlZ}
            << "10086" << QStringLiteral("caf\u00E9 \u00A35");
        QTest::newRow("text mode")
            << true << "10086" << "abc"
            << QStringList{"AT+CMGF=1", "AT+CMGS=\"10086\"", "abc" + ctrlZ} << "10086" << "abc";
        QTest::newRow("text mode, two lines")
            << true << "13987654321" << "Hello\nworld"
            << QStringList{"AT+CMGF=1", "AT+CMGS=\"13987654321\"", "Hello\r\nworld" + ctrlZ}
            << "13987654321" << "Hello\r\nworld";
    }

    void messageReachesTheModule()
    {
        QFETCH(bool, textMode);
        QFETCH(QString, number);
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        QFETCH(QString, destination);
        QFETCH(QString, sentText);
        ModuleFixture m;
        Quillon &w = m.Window();
        m.f.Open();
        w.Check1->setChecked(textMode);
        w.TextNumber->setText(number);
        w.SEND->setPlainText(message);

        w.Command1->click();

        // No message box may appear; if one does, the joined texts are printed.
        QVERIFY2(m.f.messages.messages.isEmpty(), qPrintable(m.f.messages.messages.join(u'|')));
        // Each line, including the body with its Ctrl-Z, must be followed by CR LF, and nothing
        // else may be written between or after the lines.
        QCOMPARE(QString::fromLatin1(m.f.comm->AllWritten()),
                 lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QCOMPARE(m.ModuleLines(), lines);
        // Exactly one message is stored, and its pduMode is the opposite of the text-mode check
        // box.
        QCOMPARE(m.module.SentMessages().size(), 1);
        const sim::SentMessage &sent = m.module.SentMessages().first();
        QCOMPARE(sent.pduMode, !textMode);
        QCOMPARE(sent.destination, destination);
        QCOMPARE(sent.text, sentText);
        // The module's +CMGS reply and OK are expected at the end of the received text only after
        // m.Pass(2000).
        m.Pass(2000);
        QVERIFY(m.Received().endsWith(QStringLiteral("\r\n+CMGS: 1\r\n\r\nOK\r\n")));
    }

    // Each row is input that the check function for its mode refuses.
    void refusedInputShowsABoxAndSendsNothing_data()
    {
        QTest::addColumn<bool>("textMode");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");

        QTest::newRow("PDU mode, pasted non-digit in the number") << false << "139-8765-4321" << "Hi";
        QTest::newRow("PDU mode, empty number") << false << "" << "Hi";
        QTest::newRow("PDU mode, 71 characters") << false << "13987654321" << QString(71, QLatin1Char('a'));
        QTest::newRow("text mode, quote in the number") << true << "100\"86" << "abc";
        QTest::newRow("text mode, Chinese text") << true << "10086" << "你好";
        QTest::newRow("text mode, Ctrl-Z inside the text")
            << true << "10086" << QStringLiteral("a") + QChar(0x1A) + QStringLiteral("b");
    }

    void refusedInputShowsABoxAndSendsNothing()
    {
        QFETCH(bool, textMode);
        QFETCH(QString, number);
        QFETCH(QString, message);
        ModuleFixture m;
        Quillon &w = m.Window();
        m.f.Open();
        w.Check1->setChecked(textMode);
        w.TextNumber->setText(number);
        w.SEND->setPlainText(message);

        w.Command1->click();

        // The expected box text comes from CheckTextModeInput or CheckPduModeInput for the row's
        // mode; a present, non-empty value is the refusal text.
        const auto expected = textMode ? CheckTextModeInput(number, message)
                                       : CheckPduModeInput(number, message);
        QVERIFY(expected.has_value() && !expected->isEmpty());
        // Exactly one information box appears, and it holds that text.
        QCOMPARE(m.f.messages.information, QStringList{*expected});
        // The refusal comes before any write, so not even AT+CMGF goes out.
        QVERIFY(m.f.comm->Writes().empty());
        QVERIFY(m.module.SentMessages().isEmpty());
    }

    // The body is changed to Chinese, which text mode refuses, while the window waits after
    // AT+CMGS.
    void textEditedIntoRefusalDuringThePauseCancelsThePrompt()
    {
        ModuleFixture m;
        Quillon &w = m.Window();
        m.f.Open();
        w.Check1->setChecked(true);
        w.TextNumber->setText(QStringLiteral("10086"));
        w.SEND->setPlainText(QStringLiteral("abc"));
        // In the pause after AT+CMGS="10086": the module waits for a body.
        m.ActWhen(2, true, [&] { w.SEND->setPlainText(QStringLiteral("你好")); });

        w.Command1->click();

        QVERIFY(m.acted);
        // In place of a body the window writes ESC and CR LF, which ends the module's wait without
        // sending anything.
        QCOMPARE(QString::fromLatin1(m.f.comm->AllWritten()),
                 QStringLiteral("AT+CMGF=1\r\nAT+CMGS=\"10086\"\r\n\x1B\r\n"));
        // The box shows the refusal for the edited text, so the input is checked again after the
        // pause.
        QCOMPARE(m.f.messages.information, QStringList{*CheckTextModeInput(QStringLiteral("10086"), QStringLiteral("你好"))});
        QVERIFY(m.module.SentMessages().isEmpty());
        // The prompt is gone: the next command is a command again, not part of a message body.
        w.Exchange().SendCommand(QStringLiteral("AT+CSQ"));
        // The answer to AT+CSQ must arrive and no message may be stored, which shows the module
        // took the line as a command.
        QVERIFY2(m.Received().contains(QStringLiteral("+CSQ:")), qPrintable(m.Received()));
        QVERIFY(m.module.SentMessages().isEmpty());
    }

    void closedPortSendsNothingButTakesBothPauses_data()
    {
        QTest::addColumn<bool>("textMode");
        QTest::newRow("PDU mode") << false;
        QTest::newRow("text mode") << true;
    }

    // The port is never opened, yet the click must still take both pauses and change nothing.
    void closedPortSendsNothingButTakesBothPauses()
    {
        QFETCH(bool, textMode);
        ModuleFixture m;
        Quillon &w = m.Window();
        w.Check1->setChecked(textMode);
        w.TextNumber->setText(QStringLiteral("13987654321"));
        w.SEND->setPlainText(QStringLiteral("Hi"));
        // Text already in the received view must be left as it is.
        w.Received().SetText(QStringLiteral("earlier"));

        // The interval starts here on pacing's clock and is read again right after the click.
        const qint64 start = m.f.pacing.NowMs();
        w.Command1->click();
        // Both pauses run even though nothing is sent.
        QCOMPARE(m.f.pacing.NowMs() - start, 200);
        // No write, no message box, and the earlier received text unchanged.
        QVERIFY(m.f.comm->Writes().empty());
        QVERIFY(m.f.messages.messages.isEmpty());
        QCOMPARE(m.Received(), QStringLiteral("earlier"));
    }
};

QTEST_MAIN(SmsSendTest)
#include "tst_sms_send.moc"
