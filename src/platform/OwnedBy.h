#pragma once
// Keeps a value (a registration, an adapter) alive exactly as long as a Qt object: it goes
// with the object's children, so a view's registrations end with the view.
#include <QObject>
#include <utility>

namespace plat {

template <class T>
class OwnedValue : public QObject {
public:
    OwnedValue(QObject* owner, T value) : QObject(owner), m_value(std::move(value)) {}
    T& Value() { return m_value; }

private:
    T m_value;
};

template <class T>
T& KeepWith(QObject* owner, T value)
{
    return (new OwnedValue<T>(owner, std::move(value)))->Value();
}

} // namespace plat
