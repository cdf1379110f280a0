#pragma once
// The model's UTF-8 strings to the widgets' QString and back.
#include <QString>

#include <string>

namespace plat {

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

} // namespace plat
