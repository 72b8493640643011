#include "Tavrix/NullObject.h"

using namespace Tavrix;

TAVRIX_DEFINE_OBJECT( NullObject )

NullObject::NullObject() = default;

NullObject::~NullObject() = default;

NullObject *NullObject::defaultNullObject()
{
	// Holds a reference that is never released, so that the object outlives
	// every static that might hold it as a default.
	static NullObject *g_defaultNullObject = []() {
		NullObject *result = new NullObject();
		result->addRef();
		return result;
	}();
	return g_defaultNullObject;
}
