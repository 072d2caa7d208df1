// The text of the error box that ends a failed command.
#pragma once

#include <QString>

// The exception's text, with a full stop added when its last character sorts after ".".
QString ErrorBoxText(const QString& message);
