#pragma once

#include <QStringView>

// The number at the start of a text, 0 when there is none.
// Leading blanks are skipped; an optional sign, then digits with at most one '.'.
// "12abc" -> 12, " 2.5" -> 2.5, "-3" -> -3, "abc" -> 0, "" -> 0.
// A number too large for a double gives +/- infinity; callers that need an
// integer must bound the value before converting it.
double leadingNumber(QStringView text);

// True when the text starts (after blanks) with a number that is whole.
// Used where only whole values name something, e.g. a theme number.
bool leadingNumberIsWhole(QStringView text);
