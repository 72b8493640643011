#pragma once

#include "Tavrix/Object.h"

namespace Tavrix
{

/// The base of the values that plugs, contexts and metadata hold: typed
/// data (`TypedData`) and compound data. Data is concrete, so that classes
/// derive from it directly, and a plain `Data` is an empty value equal to
/// any other.
class Data : public Object
{

	public :

		TAVRIX_DECLARE_CORE_OBJECT( Data, Object )

	public :

		Data();
		~Data() override;

};

TAVRIX_DECLARE_PTR( Data )

} // namespace Tavrix
