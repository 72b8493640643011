/*
 * Detects a plug that depends on itself by walking from the current process up through its
 * parents, and words the errors for that and for a thread waiting on itself.
 */
#include "NestedEvaluation.h"

#include "HashProcess.h"

#include "Korvel/computation/Context.h"
#include "Korvel/computation/Process.h"
#include "Korvel/graph/Plug.h"

#include "Tavrix/Exception.h"

#include "boost/format.hpp"

using namespace Tavrix;
using namespace Korvel;

namespace
{

const char *evaluationName( const InternedString &type )
{
	return type == ValuePlug::HashProcess::staticType() ? "hash" : "compute";
}

} // namespace

void Korvel::Detail::checkForCycle( const InternedString &type, const Plug *plug )
{
	// Taken once, as it stays the same for the whole walk.
	const MurmurHash contextHash = Context::current()->hash();
	for( const Process *process = Process::current(); process; process = process->parent() )
	{
		// All three must match, since a plug may rightly be read again in another context, or
		// hashed during its own compute. If A reads B and B reads A again, the walk passes B and
		// stops at A. Contexts are compared by hash because equal ones may be separate objects.
		if( process->plug() == plug && process->type() == type && process->context()->hash() == contextHash )
		{
			throwCycle( type, plug );
		}
	}
}

void Korvel::Detail::throwCycle( const InternedString &type, const Plug *plug )
{
	throw Exception( boost::str(
		boost::format( "Cannot %1% \"%2%\" : it depends on itself in this context (its connections form a cycle)." ) %
			evaluationName( type ) % plug->fullName()
	) );
}

void Korvel::Detail::throwHeldByCaller( const InternedString &type, const Plug *plug )
{
	throw Exception( boost::str(
		boost::format(
			"Cannot %1% \"%2%\" : the thread that is already doing so asked for it again. Either it depends on itself "
			"(its connections form a cycle), or a hash or compute that spawns TBB tasks uses the Standard cache policy "
			"and this thread took up another request for the plug while it waited for them: such hashes and computes "
			"must use the Collaborative or Isolated cache policy."
		) % evaluationName( type ) % plug->fullName()
	) );
}
