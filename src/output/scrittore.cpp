/*
 * Flattens the writers' forme() in list order, into paths or just their count, so both agree for
 * the same list.
 */
#include "output/scrittore.h"

namespace gpxnotes {

std::vector<std::string> percorsi_scrittori(const elenco_scrittori& scrittori, const std::string& file_gpx,
                                            const std::string& cartella_uscita) {
    std::vector<std::string> percorsi;
    // Every pointer must be non-null, since it is dereferenced here.
    for (const std::shared_ptr<const scrittore>& s : scrittori)
        for (const forma_uscita& f : s->forme()) percorsi.push_back(percorso_uscita(file_gpx, cartella_uscita, f));
    return percorsi;
}

std::size_t temporanei_di(const elenco_scrittori& scrittori) {
    std::size_t quanti = 0;
    // Writers with 2 and 1 forms give 3; no writers, 0.
    for (const std::shared_ptr<const scrittore>& s : scrittori) quanti += s->forme().size();
    return quanti;
}

}  // namespace gpxnotes
