#pragma once

#include "Korvel/boxes/BoxIO.h"

namespace Korvel
{

class BoxIn;

/// The box output node: the nodes inside the box feed "in", and the output
/// plug "__out" is promoted onto the box. While the box is disabled, the box
/// output delivers "passThrough" instead, which may be fed only from a box
/// input node of the same box, directly or through dots.
class BoxOut : public BoxIO
{

	public :

		explicit BoxOut( const std::string &name = defaultName<BoxOut>() );
		~BoxOut() override;

		KORVEL_DECLARE_RUNTIMETYPED( BoxOut, BoxIO )

	public :

		/// "passThrough" takes only the "out" of a sibling box input node,
		/// directly or through a chain of dots that ends at one (or at a
		/// dot without an input); once it is fed from a sibling box input
		/// node, it takes inputs from outside this node's parent too. Other
		/// plugs take what the base class lets them take.
		bool acceptsInput( const Plug *plug, const Plug *inputPlug ) const override;

		/// The sibling box input node whose "out" is found on the chain of
		/// inputs from `plug` upwards (`plug` included), or null.
		BoxIn *sourceBoxIn( const Plug *plug ) const;

};

TAVRIX_DECLARE_PTR( BoxOut )

} // namespace Korvel
