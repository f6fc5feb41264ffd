// An observer of a run for tests: each function set is what the run is told or asked; the
// others do what the default observer does.
#pragma once

#include <functional>
#include <string>

#include "conversione/conversione.h"

struct osservatore_prova final : gpxnotes::osservatore_conversione {
    std::function<void(const gpxnotes::avviso&)> su_avviso;
    std::function<void(double)> su_avanzamento;
    std::function<bool()> su_annullo;
    std::function<void(std::string_view)> su_tappa;
    std::function<bool(const gpxnotes::documenti_scritti&)> su_prima_di_scrivere;

    void avvisa(const gpxnotes::avviso& a) override {
        if (su_avviso) su_avviso(a);
    }
    void avanza(double q) override {
        if (su_avanzamento) su_avanzamento(q);
    }
    bool annullata() override { return su_annullo && su_annullo(); }
    void fine_tappa(std::string_view t) override {
        if (su_tappa) su_tappa(t);
    }
    bool prima_di_scrivere(const gpxnotes::documenti_scritti& d) override {
        return !su_prima_di_scrivere || su_prima_di_scrivere(d);
    }
};
