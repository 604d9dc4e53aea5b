/*
 * Builds a desktop file path by putting the file name straight after the user folder's text, which
 * must end in its own separator.
 */
#include <cstring>

#include "conduit/DatabaseConduit.h"
#include "conduit/DatabaseName.h"

namespace mero {

std::string DatabaseConduit::BuildDesktopPath(const std::string& name,
                                              const std::string& extension) {
  const std::string folder(m_props->userFolder, strnlen(m_props->userFolder, kPathFieldSize));
  return folder + DesktopFileName(name, extension);
}

}  // namespace mero
