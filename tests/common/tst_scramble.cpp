/*
 * Checks the text scrambling helpers. ScrambleText takes the text's UTF-8 bytes, adds the key's
 * codes to them in turn, folds sums above 255 down by 255 and stores each result as one character;
 * UnscrambleText undoes this. The tests cover the single-byte arithmetic, the cycling of the key,
 * agreement with a per-character version on ASCII, round trips over several scripts, the length
 * limit and the empty key that both raise Failure, and a callback called once per code.
 */
#include "common/failure.h"
#include "common/scramble.h"

#include <QtTest>

namespace {
// Eight letters long, so the ninth code meets the first letter again.
const QString key = QStringLiteral("vortelia");

// What the single-byte program stores for ASCII text, computed the long way.
QString singleByteScramble(const QString& text) {
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // For ASCII each character is one byte, so working per character gives the same result as
        // the byte-wise scramble.
        int v = text.at(i).unicode() + key.at(i % key.size()).unicode();
        // A sum from 256 to 510 loses 255, so 200 + 100 = 300 becomes 45, and the result stays
        // between 1 and 255.
        if (v > 255)
            v -= 255;
        result.append(QChar(v));
    }
    return result;
}
} // namespace

class TestScramble : public QObject {
    Q_OBJECT
private slots:
    void arithmetic_data();
    void arithmetic();
    void keyIsUsedInTurn();
    void asciiMatchesSingleByteRecord();
    void roundTrip_data();
    void roundTrip();
    void lengthLimit_data();
    void lengthLimit();
    void emptyKeyFails();
    void yieldsOncePerCode();
};

void TestScramble::arithmetic_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("scrambled");
    QTest::newRow("97 + 100") << 97 << 100 << 197;
    QTest::newRow("200 + 100 wraps") << 200 << 100 << 45;
    QTest::newRow("sum 255 stays") << 155 << 100 << 255;
    // 255 is kept but 256 becomes 1, so two codes of 1 or more never sum to 0.
    QTest::newRow("sum 256 becomes 1") << 156 << 100 << 1;
    QTest::newRow("largest") << 255 << 255 << 255;
    QTest::newRow("smallest") << 1 << 1 << 2;
}

void TestScramble::arithmetic() {
    QFETCH(int, code);
    QFETCH(int, keyCode);
    QFETCH(int, scrambled);
    const QByteArray keyCodes(1, char(keyCode));
    // The uchar cast reads bytes above 127 as 128 to 255 instead of as negative chars.
    QCOMPARE(int(uchar(scrambleCodes(QByteArray(1, char(code)), keyCodes).at(0))), scrambled);
    QCOMPARE(int(uchar(unscrambleCodes(QByteArray(1, char(scrambled)), keyCodes).at(0))), code);
}

void TestScramble::keyIsUsedInTurn() {
    const QString scrambled = ScrambleText(QStringLiteral("aaaaaaaaaa"), key);
    QCOMPARE(scrambled.size(), 10);
    QCOMPARE(scrambled.at(8), scrambled.at(0)); // the ninth code meets the first key letter again
    QCOMPARE(scrambled.at(9), scrambled.at(1));
    // 97 for "a" plus 118 for "v" is 215, within range and so not folded.
    QCOMPARE(scrambled.at(0).unicode(), u'a' + u'v');
    QVERIFY(scrambled.at(1) != scrambled.at(0));
}

void TestScramble::asciiMatchesSingleByteRecord() {
    const QString text = QStringLiteral("/opt/Orvalune/Samples/Legacy UPPER.htm|/opt/Orvalune/Samples/xyz.txt");
    const QString scrambled = ScrambleText(text, key);
    QCOMPARE(scrambled, singleByteScramble(text));
    for (const QChar c : scrambled)
        QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
    QCOMPARE(UnscrambleText(scrambled, key), text);
}

void TestScramble::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII") << QStringLiteral("C:/Site/index.htm");
    QTest::newRow("Latin-1") << QStringLiteral("/home/zoë/Größe/été.htm");
    QTest::newRow("Cyrillic") << QStringLiteral("/home/пользователь/Orvalune/Samples/страница.htm");
    QTest::newRow("Japanese") << QStringLiteral("/opt/写真/Samples/a.htm|/opt/写真/Samples/b.htm");
    QTest::newRow("beyond the BMP") << QStringLiteral("/srv/😀/x.htm");
    QTest::newRow("all codes 1 to 127") << [] {
        QString all;
        for (int c = 1; c < 128; ++c)
            all.append(QChar(c));
        return all;
    }();
}

void TestScramble::roundTrip() {
    QFETCH(QString, text);
    const QString scrambled = ScrambleText(text, key);
    // There is one stored character per UTF-8 byte: "ë" gives two and the emoji four.
    QCOMPARE(scrambled.size(), text.toUtf8().size());
    QCOMPARE(UnscrambleText(scrambled, key), text);
}

void TestScramble::lengthLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    // 32766 codes is the largest count that scrambles; one more raises Failure.
    QTest::newRow("32766 codes") << QString(32766, QLatin1Char('a')) << true;
    QTest::newRow("32767 codes") << QString(32767, QLatin1Char('a')) << false;
    // Fewer characters than the limit, but three codes each.
    QTest::newRow("10923 three-code characters") << QString(10923, QChar(0x5199)) << false;
    // 10922 × 3 = 32766 fits, while 10923 × 3 = 32769 does not.
    QTest::newRow("10922 three-code characters") << QString(10922, QChar(0x5199)) << true;
}

void TestScramble::lengthLimit() {
    QFETCH(QString, text);
    QFETCH(bool, fits);
    if (fits) {
        QCOMPARE(UnscrambleText(ScrambleText(text, key), key), text);
        return;
    }
    try {
        ScrambleText(text, key);
        QFAIL("a text past the limit was scrambled");
    } catch (const Failure& failure) {
        QVERIFY2(failure.description().startsWith(QStringLiteral("Overflow")), qPrintable(failure.description()));
        // The message names the code count, here the UTF-8 size of the text.
        QVERIFY(failure.description().contains(QString::number(text.toUtf8().size())));
    }
    // A stored string of that same count is refused on the way back too, whatever its characters.
    const QString stored(text.toUtf8().size(), QChar(0xC8));
    QVERIFY_THROWS_EXCEPTION(Failure, UnscrambleText(stored, key));
}

void TestScramble::emptyKeyFails() {
    QVERIFY_THROWS_EXCEPTION(Failure, ScrambleText(QStringLiteral("a"), QString()));
    QVERIFY_THROWS_EXCEPTION(Failure, UnscrambleText(QStringLiteral("a"), QString()));
}

void TestScramble::yieldsOncePerCode() {
    int yields = 0;
    ScrambleText(QStringLiteral("ab写"), key, [&] { ++yields; });
    // "a" and "b" are one code each and the CJK letter is three, so there are 5 yields.
    QCOMPARE(yields, 5);
    yields = 0;
    UnscrambleText(QStringLiteral("xyz"), key, [&] { ++yields; });
    // Unscrambling yields once per stored character: three here.
    QCOMPARE(yields, 3);
}

QTEST_GUILESS_MAIN(TestScramble)
#include "tst_scramble.moc"
