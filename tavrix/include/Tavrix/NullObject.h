#pragma once

#include "Tavrix/Object.h"

namespace Tavrix
{

/// An object that stands for "no value" where an object is required. All
/// null objects are equal and hash alike.
class NullObject : public Object
{

	public :

		TAVRIX_DECLARE_CORE_OBJECT( NullObject, Object )

	public :

		NullObject();
		~NullObject() override;

		/// One null object shared by the whole process, for defaults that
		/// need an object but no value. It lives until the process ends.
		static NullObject *defaultNullObject();

};

TAVRIX_DECLARE_PTR( NullObject )

} // namespace Tavrix
