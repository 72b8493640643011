#pragma once

#include "Korvel/boxes/BoxIO.h"

namespace Korvel
{

/// The box input node: the input plug "__in" is promoted onto the box, and
/// the nodes inside the box take their input from "out".
class BoxIn : public BoxIO
{

	public :

		explicit BoxIn( const std::string &name = defaultName<BoxIn>() );
		~BoxIn() override;

		KORVEL_DECLARE_RUNTIMETYPED( BoxIn, BoxIO )

};

TAVRIX_DECLARE_PTR( BoxIn )

} // namespace Korvel
