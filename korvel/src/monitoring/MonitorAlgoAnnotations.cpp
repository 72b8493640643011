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

/// The child nodes of `node`, each with the record its own walk returned.
template<typename Record, typename Walk>
std::vector<std::pair<Node *, Record>> walkChildren( Node &node, Walk &&walk )
{
	std::vector<std::pair<Node *, Record>> children;
	for( NodeIterator it( &node ); !it.done(); ++it )
	{
		Node *child = it.get();
		Record record = walk( *child );
		children.emplace_back( child, std::move( record ) );
	}
	return children;
}

/// One performance annotation pass of one metric.
template<typename MetricType>
class Annotate
{

	public :

		Annotate( const MetricType &metric, const PerformanceMonitor::StatisticsMap &statistics, bool persistent )
			:	m_metric( metric ), m_statistics( statistics ), m_persistent( persistent )
		{
		}

		/// Annotates the nodes below `node`, returning `node`'s record: its
		/// plugs and its annotated children.
		Statistics walk( Node &node ) const
		{
			using Value = decltype( m_metric( Statistics() ) );

			Statistics result;
			addPlugRecords( node, m_statistics, result );

			const auto children = walkChildren<Statistics>( node, [this] ( Node &child ) { return walk( child ); } );
			Value max( 0 );
			for( const auto &child : children )
			{
				max = std::max( max, m_metric( child.second ) );
			}

			for( const auto &[child, statistics] : children )
			{
				const Value value = m_metric( statistics );
				if( value == Value( 0 ) )
				{
					continue;
				}
				MetadataAlgo::addAnnotation(
					child, m_metric.annotationName,
					MetadataAlgo::Annotation( m_metric.label + valueText( value ), heat( toDouble( value ), toDouble( max ) ) ),
					m_persistent
				);
				result += statistics;
			}
			return result;
		}

	private :

		const MetricType &m_metric;
		const PerformanceMonitor::StatisticsMap &m_statistics;
		const bool m_persistent;

};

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

ContextMonitor::Statistics annotateContextWalk( Node &node, const ContextMonitor::StatisticsMap &all, bool persistent )
{
	ContextMonitor::Statistics result;
	addPlugRecords( node, all, result );

	const auto children = walkChildren<ContextMonitor::Statistics>( node, [&] ( Node &child ) { return annotateContextWalk( child, all, persistent ); } );
	size_t max = 0;
	for( const auto &child : children )
	{
		max = std::max( max, child.second.numUniqueContexts() );
	}

	for( const auto &[child, statistics] : children )
	{
		const size_t contexts = statistics.numUniqueContexts();
		if( !contexts )
		{
			continue;
		}
		MetadataAlgo::addAnnotation(
			child, g_contextAnnotationName,
			MetadataAlgo::Annotation( contextText( statistics ), heat( double( contexts ), double( max ) ) ),
			persistent
		);
		result += statistics;
	}
	return result;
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
		[&] ( const auto &m ) { Annotate<std::decay_t<decltype( m )>>( m, statistics, persistent ).walk( root ); }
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
	annotateContextWalk( root, monitor.allStatistics(), persistent );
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
