#pragma once

#include "textwalk/tagwalk.h"

#include <QString>

#include <array>
#include <optional>

// Each byte's character in a single-byte code page; `unassigned` for a byte the code page leaves without one.
using CodePageCharacters = std::array<char32_t, 256>;
inline constexpr char32_t unassigned = 0xFFFFFFFF;

// The characters of a single-byte code page: a label as browsers read them ("latin1" is windows-1252), else a name
// ICU knows. Nothing when it is not single-byte or ASCII is not ASCII in it.
std::optional<CodePageCharacters> singleByteCharacters(const QString& codePage);

bool isSingleByteCodePage(const QString& name);

// The case map of a single-byte code page: a letter maps to its partner's byte when the partner is in the code page
// too; an unassigned byte and a letter whose partner is not there stay as they are. Built once per code page and
// kept; an unknown name gives the ASCII map.
const ByteMap& byteCaseMap(const QString& codePage, TagCase tagCase);
