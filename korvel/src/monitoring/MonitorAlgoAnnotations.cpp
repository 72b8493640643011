#include "Korvel/monitoring/MonitorAlgo.h"

#include "PerformanceMetrics.h"

#include "Korvel/graph/Node.h"
#include "Korvel/metadata/MetadataAlgo.h"
#include "Korvel/monitoring/ContextMonitor.h"

#include "boost/lexical_cast.hpp"

#include <sstream>
#include <utility>
#include <vector>

using namespace Tavrix;
using namespace Korvel;
using namespace Korvel::MonitorAlgo;
using namespace Korvel::MonitorAlgo::Detail;

// The annotations that show the monitors' statistics on nodes.

namespace
{

// A literal rather than a string object, so that the registrations below
// need nothing of this or any other file to have been initialised first.
constexpr const char *g_contextAnnotationName = "contextMonitor";

/// Half red at the largest value among siblings, black at none.
Imath::Color3f heat( double value, double max )
{
	const double t = value / max;
	return Imath::Color3f( float( 0.5 * t ), 0.0f, 0.0f );
}

/// The text of a value in an annotation, as a lexical cast writes it.
std::string valueText( size_t value )
{
	return boost::lexical_cast<std::string>( value );
}

std::string valueText( double value )
{
	return boost::lexical_cast<std::string>( value );
}

std::string valueText( Seconds value )
{
	std::ostringstream o;
	writeSeconds( o, value );
	return o.str();
}

/// Adds the collated records of `node`'s plugs, at every depth, to `result`.
template<typename Map, typename Record>
void addPlugRecords( const Node &node, const Map &all, Record &result )
{
	for( RecursivePlugIterator it( &node ); !it.done(); ++it )
	{
		auto found = all.find( ConstPlugPtr( it.get() ) );
		if( found != all.end() )
		{
			result += found->second;
		}
	}
}

/// Annotates the child nodes at every depth below `root` and returns the
/// record of `root`: its plugs' records and those of its annotated
/// children. Each child whose `value` is not zero is given it through
/// `annotate( child, record, value, largest value among its siblings )`,
/// after the nodes below it. Walked with a stack of its own, so that nodes
/// nested to any depth cannot exhaust the thread's stack.
template<typename Record, typename Map, typename ValueFn, typename AnnotateFn>
Record annotateTree( Node &root, const Map &all, ValueFn &&value, AnnotateFn &&annotate )
{
	using Value = decltype( value( std::declval<const Record &>() ) );

	struct Level
	{
		Record record;
		std::vector<Node *> children;
		std::vector<Record> childRecords;
	};
	auto level = [&all] ( Node &node ) {
		Level result;
		addPlugRecords( node, all, result.record );
		for( NodeIterator it( &node ); !it.done(); ++it )
		{
			result.children.push_back( it.get() );
		}
		return result;
	};

	std::vector<Level> stack;
	stack.push_back( level( root ) );
	while( true )
	{
		Level &top = stack.back();
		if( top.childRecords.size() < top.children.size() )
		{
			// Walked first; its record is then this level's next one.
			Node *child = top.children[top.childRecords.size()];
			stack.push_back( level( *child ) );
			continue;
		}

		Value max( 0 );
		for( const Record &record : top.childRecords )
		{
			max = std::max( max, value( record ) );
		}
		for( size_t i = 0; i < top.children.size(); ++i )
		{
			const Value childValue = value( top.childRecords[i] );
			if( childValue == Value( 0 ) )
			{
				continue;
			}
			annotate( *top.children[i], top.childRecords[i], childValue, max );
			top.record += top.childRecords[i];
		}

		Record finished = std::move( top.record );
		stack.pop_back();
		if( stack.empty() )
		{
			return finished;
		}
		stack.back().childRecords.push_back( std::move( finished ) );
	}
}

/// "Contexts : N" and a line for each variable that took more than one value.
std::string contextText( const ContextMonitor::Statistics &statistics )
{
	std::string text = "Contexts : " + std::to_string( statistics.numUniqueContexts() ) + "\n";
	for( const InternedString &name : statistics.variableNames() )
	{
		const size_t values = statistics.numUniqueValues( name );
		if( values > 1 )
		{
			text += "\n  " + name.string() + " : " + std::to_string( values );
		}
	}
	return text;
}

/// Calls `f( node )` for `node` and every node below it, however deeply
/// nested.
template<typename F>
void forEachNode( Node &node, F &&f )
{
	f( node );
	for( RecursiveNodeIterator it( &node ); !it.done(); ++it )
	{
		f( *it );
	}
}

/// Every metric's annotation name, and the context monitor's, is a template
/// with no default text or colour that users do not add themselves.
struct AnnotationRegistrations
{
	AnnotationRegistrations()
	{
		for( int metric = g_firstMetric; metric <= g_lastMetric; ++metric )
		{
			dispatchMetric(
				PerformanceMetric( metric ),
				[] ( const auto &m ) { MetadataAlgo::addAnnotationTemplate( m.annotationName, MetadataAlgo::Annotation( std::string() ), false ); }
			);
		}
		MetadataAlgo::addAnnotationTemplate( g_contextAnnotationName, MetadataAlgo::Annotation( std::string() ), false );
	}
};

const AnnotationRegistrations g_annotationRegistrations;

} // namespace

void MonitorAlgo::annotate( Node &root, const PerformanceMonitor &monitor, PerformanceMetric metric, bool persistent )
{
	const PerformanceMonitor::StatisticsMap &statistics = monitor.allStatistics();
	dispatchMetric(
		metric,
		[&] ( const auto &m ) {
			annotateTree<Statistics>(
				root, statistics,
				[&m] ( const Statistics &record ) { return m( record ); },
				[&m, persistent] ( Node &child, const Statistics &, auto value, auto max ) {
					MetadataAlgo::addAnnotation(
						&child, m.annotationName,
						MetadataAlgo::Annotation( m.label + valueText( value ), heat( toDouble( value ), toDouble( max ) ) ),
						persistent
					);
				}
			);
		}
	);
}

void MonitorAlgo::annotate( Node &root, const PerformanceMonitor &monitor, bool persistent )
{
	for( int metric = g_firstMetric; metric <= g_lastMetric; ++metric )
	{
		annotate( root, monitor, PerformanceMetric( metric ), persistent );
	}
}

void MonitorAlgo::annotate( Node &root, const ContextMonitor &monitor, bool persistent )
{
	annotateTree<ContextMonitor::Statistics>(
		root, monitor.allStatistics(),
		[] ( const ContextMonitor::Statistics &record ) { return record.numUniqueContexts(); },
		[persistent] ( Node &child, const ContextMonitor::Statistics &record, size_t contexts, size_t max ) {
			MetadataAlgo::addAnnotation(
				&child, g_contextAnnotationName,
				MetadataAlgo::Annotation( contextText( record ), heat( double( contexts ), double( max ) ) ),
				persistent
			);
		}
	);
}

void MonitorAlgo::removePerformanceAnnotations( Node &root )
{
	forEachNode(
		root,
		[] ( Node &node ) {
			for( int metric = g_firstMetric; metric <= g_lastMetric; ++metric )
			{
				dispatchMetric( PerformanceMetric( metric ), [&] ( const auto &m ) { MetadataAlgo::removeAnnotation( &node, m.annotationName ); } );
			}
		}
	);
}

void MonitorAlgo::removeContextAnnotations( Node &root )
{
	forEachNode( root, [] ( Node &node ) { MetadataAlgo::removeAnnotation( &node, g_contextAnnotationName ); } );
}
