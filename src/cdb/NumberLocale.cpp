/*
 * Sets the process-wide C locale and caches its decimal point, so DecimalPoint needs no locale
 * lookup.
 */
#include "cdb/NumberLocale.h"

#include <clocale>

namespace mero {
namespace {

char g_decimalPoint = '.';

}  // namespace

void InitNumberLocale() { SelectNumberLocale(""); }

bool SelectNumberLocale(const char* name) {
  if (std::setlocale(LC_ALL, name) == nullptr) return false;
  const std::lconv* conventions = std::localeconv();
  // If the locale gives no decimal point, the earlier one stays and the result is still true.
  if (conventions != nullptr && conventions->decimal_point != nullptr &&
      conventions->decimal_point[0] != '\0') {
    g_decimalPoint = conventions->decimal_point[0];
  }
  return true;
}

char DecimalPoint() { return g_decimalPoint; }

}  // namespace mero
