#pragma once
// The model's UTF-8 strings to the widgets' QString and back.
#include <QString>

#include <string>
#include <string_view>

namespace plat {

inline QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

} // namespace plat
