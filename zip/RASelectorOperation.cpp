/*
 * Calls a method of a QObject chosen by name at run time. run() looks the name up in the target's
 * meta-object, fits the stored argument to the parameter, invokes the method directly on the
 * calling thread and keeps what it returns. The waitable variant signals once that is over.
 */
#include "zip/RASelectorOperation.h"

#include <QMetaMethod>
#include <QMetaObject>

namespace {

// The target's invokable method of that name taking at most one argument; an invalid
// method when it has none.
QMetaMethod methodNamed(const QObject& target, const QByteArray& name)
{
    const QMetaObject* meta = target.metaObject();
    // Inherited methods have the lowest indices, so a match in a base class is taken before one in
    // a subclass.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == name && method.parameterCount() <= 1 && method.methodType() != QMetaMethod::Signal)
            return method;
    }
    return {};
}

} // namespace

RASelectorOperation::RASelectorOperation(std::shared_ptr<QObject> target, QByteArray selector, QVariant argument)
    : mTarget(std::move(target)), mSelector(std::move(selector)), mArgument(std::move(argument))
{
}

void RASelectorOperation::run()
{
    if (!mTarget)
        return;
    const QMetaMethod method = methodNamed(*mTarget, mSelector);
    if (!method.isValid())
        return;

    // A copy, because convert() changes the variant in place and description() still shows the
    // original.
    QVariant argument = mArgument;
    // The type names are kept here: the generic arguments only point at them.
    const QByteArray parameterType = method.parameterCount() == 1 ? method.parameterTypeName(0) : QByteArray();
    QGenericArgument genericArgument;
    if (method.parameterCount() == 1) {
        // An argument that can't be converted gives way to the parameter type's default: "abc" for
        // an int is passed as 0.
        if (!argument.convert(method.parameterMetaType(0)))
            argument = QVariant(method.parameterMetaType(0));
        genericArgument = QGenericArgument(parameterType.constData(), argument.constData());
    }
    if (method.returnMetaType().id() == QMetaType::Void) {
        method.invoke(mTarget.get(), Qt::DirectConnection, genericArgument);
        return;
    }
    // Storage of the return type for the call to write into; void has none, hence the branch
    // above.
    QVariant result(method.returnMetaType());
    if (method.invoke(mTarget.get(), Qt::DirectConnection,
                      QGenericReturnArgument(method.typeName(), result.data()), genericArgument))
        mResult = result;
}

QString RASelectorOperation::description() const
{
    QString target = QStringLiteral("(null)");
    if (mTarget)
        target = QStringLiteral("%1(0x%2)").arg(mTarget->metaObject()->className()).arg(quintptr(mTarget.get()), 0, 16);
    return QStringLiteral("<RASelectorOperation:0x%1: %2 %3 %4>")
        .arg(quintptr(this), 0, 16)
        .arg(target, QString::fromLatin1(mSelector), mArgument.toString());
}

void RAWaitableSelectorOperation::run()
{
    // The signal comes last so that the result is in place before the waiter wakes. It is sent
    // even when no method was found, or the waiter would sleep on.
    RASelectorOperation::run();
    mTrigger.signal();
}
