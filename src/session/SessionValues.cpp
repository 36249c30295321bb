/*
 * Holds the one shared instance, built on the first call.
 */
#include "SessionValues.h"

SessionValues &Session()
{
    static SessionValues values;
    return values;
}
