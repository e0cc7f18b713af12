#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

struct UConverter;

// ICU's converter for one encoding, both ways. Every legacy encoding is read and written through it rather than through
// Qt's converters: Qt for Windows is built without ICU and knows only the Unicode forms and Latin-1 there, and one
// converter everywhere gives the same bytes on every system.
class IcuConverter {
public:
    // What a byte sequence or a character without a counterpart does: it fails the conversion, or it becomes the
    // encoding's substitute (U+FFFD in text).
    enum class OnInvalid { Fail, Substitute };

    explicit IcuConverter(const QByteArray& name, OnInvalid onInvalid = OnInvalid::Fail);
    ~IcuConverter();
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;

    // False for a name ICU does not know; every conversion then fails.
    bool isValid() const { return m_converter != nullptr; }

    // Appends the text of `bytes` to `text`. A sequence cut off at the end waits for the next call, unless `last`
    // says there is none. False on an invalid sequence; the converter then starts afresh, as it does after `last`.
    bool decode(QByteArrayView bytes, bool last, QString& text);
    // Appends the bytes of `text` to `bytes`; with `last` also those that end the text (a stateful encoding such as
    // ISO-2022-JP returns to ASCII). False on a character the encoding cannot hold.
    bool encode(QStringView text, bool last, QByteArray& bytes);

    // The whole of `bytes` or `text` at once; nothing when it does not convert.
    static std::optional<QString> decoded(const QByteArray& name, QByteArrayView bytes,
                                          OnInvalid onInvalid = OnInvalid::Fail);
    static std::optional<QByteArray> encoded(const QByteArray& name, QStringView text,
                                             OnInvalid onInvalid = OnInvalid::Fail);

private:
    UConverter* m_converter = nullptr;
};
