// The product's names, in one place so that no other file spells them out.
#pragma once

#include <QString>

// Stateless: every function builds its value on each call.
namespace ProductInfo {

// "Ampliro": titles of message boxes and reports; not translated.
QString productName();
// "Halcyra Software": organisation of the application and its settings.
QString makerName();
// "Ampliro 3": the application's name (settings scope, instance key).
QString applicationName();

} // namespace ProductInfo
