// The number conventions of the user's locale. The .cdb reader and writer
// convert numbers under the runtime library's current locale; the decimal
// point noted here lets the reader accept either a full stop or a comma.
#pragma once

namespace mero {

/// Selects the user's default locale for every category of the runtime
/// library and notes its decimal point. Called at the start of every
/// synchronization. When the locale cannot be selected nothing changes.
void InitNumberLocale();

/// As InitNumberLocale, with the locale named (for tests and tools). Returns
/// false, changing nothing, when the locale cannot be selected.
bool SelectNumberLocale(const char* name);

/// The decimal point of the selected locale; '.' until one has been selected.
char DecimalPoint();

}  // namespace mero
