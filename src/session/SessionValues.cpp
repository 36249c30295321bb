/*
 * Hands out one shared instance, built on the first call.
 */
#include "SessionValues.h"

SessionValues &session()
{
    static SessionValues values;
    return values;
}
