/*
 * Wraps one ICU converter, opened by name, that turns bytes into UTF-16 text and text back into
 * bytes, either over a stream of calls or all at once through the static helpers. Both directions
 * share one loop that grows the output until ICU stops reporting overflow. After a failure, the
 * state of that direction is reset so that the next call starts cleanly. A converter that did not
 * open makes every conversion return false.
 */
#include "textwalk/icuconverter.h"

#include <unicode/ucnv.h>

IcuConverter::IcuConverter(const QByteArray& name, OnInvalid onInvalid) {
    // ICU would open the system's default converter for no name.
    if (name.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        m_converter = nullptr;
        return;
    }
    // ICU substitutes by default.
    if (onInvalid == OnInvalid::Fail) {
        // With the stop callbacks, an invalid byte sequence or an unmappable character returns a
        // failure status instead of a substitute, and decode or encode turns that status into
        // false.
        ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(m_converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
}

IcuConverter::~IcuConverter() {
    if (m_converter)
        ucnv_close(m_converter);
}

namespace {

// Appends what `convert` writes between a target and its end to `text`, with more room each time ICU asks for it;
// ICU's last status.
template <typename Unit, typename Text, typename Convert>
UErrorCode appendConverted(Text& text, qsizetype room, Convert convert) {
    // ICU advances the source pointer and keeps its own state across passes, so a retry converts
    // only what is left. For example, 10 bytes start with room for 36 units, then 72 if that
    // overflows.
    for (;; room *= 2) {
        const qsizetype written = text.size();
        text.resize(written + room);
        auto* const begin = reinterpret_cast<Unit*>(text.data()) + written;
        Unit* target = begin;
        UErrorCode status = U_ZERO_ERROR;
        convert(target, begin + room, status);
        // Shrinks the output back to what ICU wrote, on failure too, so no unwritten slots stay at
        // the end of `text`.
        text.resize(written + (target - begin));
        if (status != U_BUFFER_OVERFLOW_ERROR)
            return status;
    }
}

} // namespace

bool IcuConverter::decode(QByteArrayView bytes, bool last, QString& text) {
    if (!m_converter)
        return false;
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    const UErrorCode status =
        appendConverted<UChar>(text, 2 * bytes.size() + 16, [&](UChar*& target, UChar* end, UErrorCode& status) {
            ucnv_toUnicode(m_converter, &target, end, &source, sourceEnd, nullptr, last, &status);
        });
    if (U_FAILURE(status)) {
        // Drops any partial sequence the converter holds, so a later decode does not join its
        // bytes to those of the failed call.
        ucnv_resetToUnicode(m_converter);
        return false;
    }
    return true;
}

bool IcuConverter::encode(QStringView text, bool last, QByteArray& bytes) {
    if (!m_converter)
        return false;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const UChar* const sourceEnd = source + text.size();
    const UErrorCode status =
        appendConverted<char>(bytes, 4 * text.size() + 16, [&](char*& target, char* end, UErrorCode& status) {
            ucnv_fromUnicode(m_converter, &target, end, &source, sourceEnd, nullptr, last, &status);
        });
    if (U_FAILURE(status)) {
        ucnv_resetFromUnicode(m_converter);
        return false;
    }
    return true;
}

std::optional<QString> IcuConverter::decoded(const QByteArray& name, QByteArrayView bytes, OnInvalid onInvalid) {
    QString text;
    // Passing `last` as true makes a sequence cut off at the end of `bytes` an error, since no
    // later call could complete it.
    if (!IcuConverter(name, onInvalid).decode(bytes, true, text))
        return std::nullopt;
    return text;
}

std::optional<QByteArray> IcuConverter::encoded(const QByteArray& name, QStringView text, OnInvalid onInvalid) {
    QByteArray bytes;
    if (!IcuConverter(name, onInvalid).encode(text, true, bytes))
        return std::nullopt;
    return bytes;
}
